#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "files/HexImage.h"
#include "platform/LastError.h"
#include "support/TempFolder.h"

// Intel HEX files written by objcopy and srec_cat, made at test time from a random binary,
// load to the same bytes.
namespace {

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::uint8_t> WriteRandomBinary(const std::string& path, std::size_t size) {
    // The size is the seed, so a case gets the same bytes on each run and a failure can be
    // repeated.
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return bytes;
}

bool HasRecordType(const std::string& text, const std::string& type) {
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
        // The type stands seven characters after the colon position: the colon itself, two count
        // digits and four address digits come before it.
        if (text.compare(at + 7, 2, type) == 0) return true;
    }
    return false;
}

struct ToolCase {
    const char* name;
    const char* tool;
    const char* command;  // %in% and %out% stand for the two files
    std::size_t size;
    DWORD low, high, fill;
    const char* records;  // record types the tool must have written, to show what was covered
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class HexToolFiles : public ::testing::TestWithParam<ToolCase> {};

std::string Expand(std::string command, const std::string& in, const std::string& out) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"%in%", in}, {"%out%", out}}) {
        // Replaces until no placeholder is left. The value is put in single quotes for the shell,
        // so it must contain neither a single quote nor the placeholder itself.
        for (std::size_t at; (at = command.find(key)) != std::string::npos;)
            command.replace(at, key.size(), "'" + value + "'");
    }
    return command;
}

TEST_P(HexToolFiles, LoadToTheBytesTheToolWasGiven) {
    const ToolCase& c = GetParam();
    if (!HasTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed (binutils / srecord)";
    CTempFolder folder;
    const std::vector<std::uint8_t> bytes = WriteRandomBinary(folder / "in.bin", c.size);
    const std::string hex = folder / "out.hex";
    ASSERT_EQ(std::system(Expand(c.command, folder / "in.bin", hex).c_str()), 0) << c.command;
    const std::string text = CTempFolder::ReadAll(hex);
    // The list is read two characters at a time, so "0203" asks for types 02 and 03, and an empty
    // list asks for nothing.
    for (const char* type = c.records; *type; type += 2) {
        EXPECT_TRUE(HasRecordType(text, std::string(type, 2))) << "no record of type " << std::string(type, 2);
    }

    CHexImage image;
    ASSERT_TRUE(image.Load(hex, c.low, c.high, IMAGE_BLOCK_SIZE, c.fill))
        << std::hex << GetLastError() << " line " << std::dec << image.GetLineNumber();
    ASSERT_EQ(image.GetDataLength(), c.high - c.low);
    const std::uint8_t* data = image.GetBuffer();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data));
    for (DWORD at = static_cast<DWORD>(bytes.size()); at < image.GetDataLength(); ++at) {
        // The fill is a little-endian word counted from the window start. With 4097 bytes the
        // first fill byte is at 4097 % 4 = 1, so it is the second byte of the word.
        ASSERT_EQ(data[at], static_cast<std::uint8_t>(c.fill >> (8 * (at % 4)))) << "fill at offset " << at;
    }
    DWORD line = 0;
    EXPECT_TRUE(VerifyHexFile(hex, &line));
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HexToolFiles,
    ::testing::Values(
        // The whole MCU window, in 16-byte records under segment bases, with a start record.
        ToolCase{.name = "ObjcopyFullMcuWindow",
                 .tool = "objcopy",
                 .command = "objcopy -I binary -O ihex --change-addresses 0x4000 --set-start 0x4000 %in% %out%",
                 .size = MCU_IMAGE_HIGH - MCU_IMAGE_LOW,
                 .low = MCU_IMAGE_LOW,
                 .high = MCU_IMAGE_HIGH,
                 .fill = MCU_IMAGE_FILL,
                 .records = "0203"},
        ToolCase{.name = "ObjcopySvgaLinear",
                 .tool = "objcopy",
                 .command = "objcopy -I binary -O ihex --change-addresses 0x1D000000 --set-start 0x1D000000 %in% %out%",
                 .size = 70001,
                 .low = SVGA_IMAGE_LOW,
                 .high = SVGA_IMAGE_HIGH,
                 .fill = SVGA_IMAGE_FILL,
                 .records = "0405"},
        // 32-byte records under linear bases.
        ToolCase{.name = "SrecCatSvga",
                 .tool = "srec_cat",
                 .command = "srec_cat %in% -binary -offset 0x1D000000 -o %out% -intel",
                 .size = 200000,
                 .low = SVGA_IMAGE_LOW,
                 .high = SVGA_IMAGE_HIGH,
                 .fill = SVGA_IMAGE_FILL,
                 .records = "04"},
        ToolCase{.name = "SrecCatMcuPart",
                 .tool = "srec_cat",
                 .command = "srec_cat %in% -binary -offset 0x4000 -o %out% -intel",
                 .size = 4097,
                 .low = MCU_IMAGE_LOW,
                 .high = MCU_IMAGE_HIGH,
                 .fill = MCU_IMAGE_FILL,
                 .records = ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
