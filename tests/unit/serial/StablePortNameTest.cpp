#include "serial/StablePortName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A made-up by-id folder: two adapters linked relatively, as udev links them, and a plain file
// that is no link.
class StablePortNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("stable-port-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "dev" / "serial" / "by-id");
        std::ofstream(root / "dev" / "ttyUSB0");
        std::ofstream(root / "dev" / "ttyUSB1");
        std::ofstream(root / "dev" / "serial" / "by-id" / "not-a-link");
        fs::create_symlink("../../ttyUSB1", byId() / "usb-FTDI_FT232R_B-if00-port0");
        fs::create_symlink("../../ttyUSB0", byId() / "usb-FTDI_FT232R_A-if00-port0");
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path byId() const { return root / "dev" / "serial" / "by-id"; }

    fs::path root;
};

TEST_F(StablePortNameTest, EachDeviceFindsTheLinkThatNamesIt) {
    EXPECT_EQ(GetStablePortName((root / "dev" / "ttyUSB0").string(), byId().string()),
              (byId() / "usb-FTDI_FT232R_A-if00-port0").string());
    EXPECT_EQ(GetStablePortName((root / "dev" / "ttyUSB1").string(), byId().string()),
              (byId() / "usb-FTDI_FT232R_B-if00-port0").string());
    // A link given is its device too, so both names lead to the same entry.
    EXPECT_EQ(GetStablePortName((byId() / "usb-FTDI_FT232R_B-if00-port0").string(), byId().string()),
              (byId() / "usb-FTDI_FT232R_B-if00-port0").string());
    EXPECT_EQ(GetStablePortName((root / "dev" / "serial" / "by-id" / "not-a-link").string(), byId().string()), "");
    EXPECT_EQ(GetStablePortName((root / "dev" / "ttyS9").string(), byId().string()), "");
    EXPECT_EQ(GetStablePortName((root / "dev" / "ttyUSB0").string(), (root / "none").string()), "");
}

TEST_F(StablePortNameTest, BareStableNameBecomesItsPathOtherNamesStay) {
    const std::string folder = byId().string();
    const struct {
        std::string given, opened;
    } cases[] = {
        {"usb-FTDI_FT232R_A-if00-port0", (byId() / "usb-FTDI_FT232R_A-if00-port0").string()},
        // A device of /dev wins over a link of the same name; paths and unknown names are kept.
        {"null", "null"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"ttyUSB7", "ttyUSB7"},
        {"not-a-link", "not-a-link"},
        {"..", ".."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveStablePortName(c.given, folder), c.opened) << c.given;
}

}  // namespace
