/*
 * Checks a configuration memory that is backed by a file: attaching creates the file or loads it,
 * and a write has to reach the file before it counts. Each test works in a temporary folder of its
 * own, where the file does not exist until Attach or the test makes it. Some tests use the memory
 * object alone; others attach it to a running unit and write with serial commands, which ties the
 * acknowledgement to the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "SimFixture.h"
#include "sim/ConfigMemory.h"

namespace {

class MemoryFileTest : public CSimFixture {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char dir[] = "/tmp/j3sim-memory-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = m_dir + "/unit.mem";
    }
    // The -f keeps this quiet when a test has already removed the folder.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // A file that cannot be opened reads as an empty string, so size checks come before any
    // indexing.
    std::string FileBytes() {
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string m_dir, m_path;
};

TEST_F(MemoryFileTest, MissingFileIsCreatedWithTheDefaultContent) {
    CSimConfigMemory memory;
    std::string error;
    ASSERT_TRUE(memory.Attach(m_path, error)) << error;
    const std::string bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(bytes.substr(0, 12), "J3SIM CONFIG");
    // Plain char may be signed, and 0xFF would then compare as -1 without the cast.
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0x1FF]), 0xFF);
}

TEST_F(MemoryFileTest, WritesReachTheFileAndSurviveARestart) {
    {
        CSimConfigMemory first;
        std::string error;
        ASSERT_TRUE(first.Attach(m_path, error)) << error;
        // Set before the unit rewrites the file, so that the check at the end can tell kept
        // permissions from newly chosen ones.
        ASSERT_EQ(::chmod(m_path.c_str(), 0640), 0);
    }
    {
        Start();
        std::string error;
        ASSERT_TRUE(m_device->Memory().Attach(m_path, error)) << error;
        Ask("TT0;");
        EXPECT_EQ(Ask("#EW000040" + std::string(128, 'F') + "00;"), "#EW000040C0;");
    }
    EXPECT_EQ(FileBytes().substr(0, 64), std::string(64, '\xFF'));
    CSimConfigMemory again;
    std::string error;
    ASSERT_TRUE(again.Attach(m_path, error)) << error;
    // The default content begins with 'J', so 0xFF can only have come from the file.
    EXPECT_EQ(again.Read(0, 1)[0], 0xFF);
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the rewritten file keeps its permissions";
    // Nothing but the memory file is left in the folder.
    EXPECT_EQ(std::system(("test $(ls -A '" + m_dir + "' | wc -l) -eq 1").c_str()), 0);
}

// A write the file cannot take is neither acknowledged nor kept, so the host's restore fails
// instead of reporting success over a memory file that lost it.
TEST_F(MemoryFileTest, WriteTheFileCannotTakeIsNotAcknowledged) {
    Start();
    std::string error;
    ASSERT_TRUE(m_device->Memory().Attach(m_path, error)) << error;
    Ask("TT0;");
    // Removing the folder after Attach makes the coming write to the file fail while the unit
    // keeps running.
    ASSERT_EQ(std::system(("rm -rf '" + m_dir + "'").c_str()), 0);
    EXPECT_EQ(Ask("#EW000040" + std::string(128, 'F') + "00;"), "");
    // The unit's own copy must be unchanged too, or a later read would show data that the file
    // never received.
    const std::string before = Ask("#ER000040C0;");
    ASSERT_EQ(before.size(), 140u);
    EXPECT_EQ(before.substr(9, 24), "4A3353494D20434F4E464947") << "\"J3SIM CONFIG\" still there";
}

TEST_F(MemoryFileTest, FileOfTheWrongSizeIsRefusedUntouched) {
    { std::ofstream(m_path, std::ios::binary) << "short"; }
    CSimConfigMemory memory;
    std::string error;
    EXPECT_FALSE(memory.Attach(m_path, error));
    EXPECT_NE(error.find(m_path), std::string::npos) << error;
    // Five bytes instead of 4096 are neither padded nor replaced with the default content.
    EXPECT_EQ(FileBytes(), "short");
}

}  // namespace
