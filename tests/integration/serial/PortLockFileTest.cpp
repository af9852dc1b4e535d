#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Pty.h"
#include "serial/SerialPort.h"
#include "serial/TermiosLink.h"
#include "support/HolderProcess.h"
#include "support/TempFolder.h"

namespace {

// "      4711\n": the pid as other serial programs write it.
std::string MarkText(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    return text;
}

std::string BinaryMark(pid_t pid) {
    const int value = static_cast<int>(pid);
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class PortLockFileTest : public ::testing::Test {
protected:
    void SetUp() override { factory.SetLockFolders({first.Path(), second.Path()}); }

    std::unique_ptr<ISerialLink> Open(DWORD& error) { return factory.Open(pty.SlavePath(), 0, error); }
    std::string MarkName() const { return LockFileName(pty.SlavePath()); }

    CPty pty;
    CTempFolder first, second;
    CTermiosLinkFactory factory;
};

// minicom and programs on the Qt serial port mark a port in use with a lock file and nothing
// else: the open went ahead and both talked on one line. Now it is refused, and the user is
// told which program holds the port, in whichever lock folder its mark stands.
TEST_F(PortLockFileTest, AMarkOfAnotherLiveProgramRefusesTheOpenAndNamesIt) {
    CHolderProcess holder;
    ASSERT_TRUE(holder.Running());
    const struct {
        const char* name;
        const CTempFolder& folder;
        std::string content;
    } cases[] = {
        {"ten characters, first folder", first, MarkText(holder.Pid())},
        {"ten characters, second folder", second, MarkText(holder.Pid())},
        {"an old program's binary pid", first, BinaryMark(holder.Pid())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mark = c.folder.Write(MarkName(), c.content);
        DWORD error = 0;
        EXPECT_EQ(Open(error), nullptr);
        EXPECT_EQ(error, static_cast<DWORD>(EBUSY));
        EXPECT_EQ(factory.GetRefusal(), pty.SlavePath() + " is in use by sleep (process " +
                                            std::to_string(holder.Pid()) + "). Close that program and try again.");
        EXPECT_EQ(CTempFolder::ReadAll(mark), c.content) << "another program's mark was touched";
        std::filesystem::remove(mark);
    }

    // The port says so too, for the status line; an open that works again forgets it.
    first.Write(MarkName(), MarkText(holder.Pid()));
    CSerialPort port(&factory);
    EXPECT_FALSE(port.Open(pty.SlavePath()));
    EXPECT_NE(port.GetOpenRefusal().find("is in use by sleep"), std::string::npos) << port.GetOpenRefusal();
    std::filesystem::remove(first / MarkName());
    EXPECT_TRUE(port.Open(pty.SlavePath()));
    EXPECT_EQ(port.GetOpenRefusal(), "");
}

// A mark whose program has ended, or that holds no pid, is no reason to refuse: it is removed,
// and the port is marked as ours.
TEST_F(PortLockFileTest, AStaleMarkIsIgnoredAndRemoved) {
    const struct {
        const char* name;
        std::string content;
        bool inFirst;  // where ours goes: replaced there, removed from the second
    } cases[] = {
        {"ended process", MarkText(EndedPid()), false},
        {"ended process, binary", BinaryMark(EndedPid()), false},
        {"no pid", "hello\n", false},
        {"empty", "", false},
        {"ended process, where ours goes", MarkText(EndedPid()), true},
        {"ours, left behind", MarkText(getpid()), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stale = (c.inFirst ? first : second).Write(MarkName(), c.content);
        DWORD error = 0;
        auto link = Open(error);
        ASSERT_NE(link, nullptr) << error;
        EXPECT_EQ(factory.GetRefusal(), "");
        EXPECT_FALSE(std::filesystem::exists(second / MarkName()));
        EXPECT_EQ(CTempFolder::ReadAll(first / MarkName()), MarkText(getpid()));
        link.reset();
        EXPECT_FALSE(std::filesystem::exists(stale));
    }
}

// Other programs saw the port free while this one used it. Now it is marked ours while open,
// readable by all whatever the umask, and the mark goes with the close; a second open here,
// refused by flock, leaves the first one's mark alone.
TEST_F(PortLockFileTest, OurMarkStandsWhileOpenAndGoesAtClose) {
    const mode_t umaskBefore = ::umask(077);
    DWORD error = 0;
    auto link = Open(error);
    ::umask(umaskBefore);
    ASSERT_NE(link, nullptr) << error;
    const std::string mark = first / MarkName();
    EXPECT_EQ(CTempFolder::ReadAll(mark), MarkText(getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(mark.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_FALSE(std::filesystem::exists(second / MarkName())) << "one mark is enough";
    // No scratch file left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(first.Path()), {}), 1);

    DWORD again = 0;
    EXPECT_EQ(Open(again), nullptr);
    EXPECT_EQ(again, static_cast<DWORD>(EBUSY));
    EXPECT_EQ(CTempFolder::ReadAll(mark), MarkText(getpid()));

    link.reset();
    EXPECT_FALSE(std::filesystem::exists(mark));
}

// Where a lock folder is missing or not writable the port opens without a mark there; the
// next folder that takes one gets it.
TEST_F(PortLockFileTest, AFolderThatTakesNoMarkIsSkippedQuietly) {
    // /sys takes no new file, even from root.
    factory.SetLockFolders({first / "missing", "/sys", second.Path()});
    DWORD error = 0;
    auto link = Open(error);
    ASSERT_NE(link, nullptr) << error;
    EXPECT_EQ(CTempFolder::ReadAll(second / MarkName()), MarkText(getpid()));
    link.reset();
    EXPECT_FALSE(std::filesystem::exists(second / MarkName()));

    factory.SetLockFolders({"/sys"});
    link = Open(error);
    EXPECT_NE(link, nullptr) << error;
}

}  // namespace
