#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "files/FileAccess.h"
#include "platform/LastError.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"
#include "text/ErrorText.h"
#include "text/Messages.h"
#include "text/StringTable.h"

namespace {

// Keeps the text of each WM_STATUS_LINE as a string of its own, so it can be compared after the
// message is over, then hands the message on so that the base class still sees it.
class COwner : public CRecordingWindow {
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_STATUS_LINE) statusLines.push_back(TextFromLParam(lParam));
        return CRecordingWindow::OnMessage(msg, wParam, lParam);
    }
    std::vector<std::string> statusLines;
};

// What failed in plain words, the file, the system's reason, then the code for support.
// A system failure is named by its errno's name, not by a number another table could read.
std::string ExpectedReport(const char* whatFailed, const std::string& file, int code) {
    return std::string(whatFailed) + " " + file + ": " + std::strerror(code) + " (" + strerrorname_np(code) + ")";
}

std::string FailureText(const CResult& failure) {
    return FormatFileFailure(failure.operation, failure.subject, failure.code);
}
std::string FailureText(const CFileRead2& file) { return FailureText(file.GetLastFailure()); }

// A directory iterator promises no order, so the names are sorted before they are compared. It
// skips the dot entries but lists hidden files, so a leftover temporary shows up whatever its
// name.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The iterator's own descriptor is part of each count, so only the difference between two counts
// means anything. The counts cover the whole process, other threads included.
std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class FileAccessTest : public ::testing::Test {
protected:
    // The failure is kept with what failed on which file, for the caller to say; the file
    // itself shows nothing.
    void ExpectFailure(const CFileRead2& file, const std::string& text) { ExpectFailure(file.GetLastFailure(), text); }
    void ExpectFailure(const CResult& failure, const std::string& text) {
        EXPECT_EQ(FailureText(failure), text);
        EXPECT_TRUE(m_boxes.shown.empty()) << m_boxes.shown[0].text;
        EXPECT_TRUE(m_owner.statusLines.empty());
    }
    bool CreateWriter(CFileWrite2& file, const std::string& path) {
        return file.Create(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    CTempFolder m_folder;
    COwner m_owner;
    CScriptedMessageBox m_boxes;
};

TEST_F(FileAccessTest, OpeningAMissingFileIsReportedOnceNamingWhatFailedFileAndCode) {
    const std::string path = m_folder / "restore.j3c";
    CFileRead3 file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    ExpectFailure(file, ExpectedReport("Could not open", path, ENOENT));
    EXPECT_NE(FailureText(file).find("(ENOENT)"), std::string::npos);

    // Nothing is held, so reading fails quietly.
    char byte = 0;
    DWORD copied = 99;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Read(&byte, 1, &copied));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_EQ(file.GetLastFailure().operation, IDS_FILE_OPEN_FAILED) << "the open is still what failed";
}

TEST_F(FileAccessTest, APercentSignInTheFileNameIsReportedAsItStands) {
    // Formatted a second time, "%s%d" would stand for arguments that are not there.
    const std::string path = m_folder / "missing%s%d%%.J3Config";
    CFileRead3 file;
    EXPECT_FALSE(file.Open(path));
    ExpectFailure(file, ExpectedReport("Could not open", path, ENOENT));
    EXPECT_NE(FailureText(file).find("missing%s%d%%.J3Config"), std::string::npos);
}

TEST_F(FileAccessTest, ReadingWhatWasNeverOpenedFailsWithoutAReport) {
    CFileRead3 file;
    char byte = 0;
    DWORD copied = 7;
    EXPECT_FALSE(file.Read(&byte, 1, &copied));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_TRUE(m_boxes.shown.empty());
    EXPECT_TRUE(m_owner.statusLines.empty());
}

struct WholeFileCase {
    const char* name;
    std::string content;
    // Bytes asked for in each Read. It must not exceed the 64-byte buffer of the test.
    DWORD chunk;
};
// Lets GoogleTest name the case in its messages instead of dumping the bytes of the structure.
void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class FileRead3Whole : public FileAccessTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(FileRead3Whole, HandsOutTheWholeFileThenZeroBytes) {
    const WholeFileCase& c = GetParam();
    CFileRead3 file;
    const std::size_t before = OpenDescriptors();
    ASSERT_TRUE(file.Open(m_folder.Write("f.bin", c.content)));
    EXPECT_EQ(OpenDescriptors(), before) << "the file is closed once read";
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetFileSize(), c.content.size());
    std::string got;
    char buffer[64];
    DWORD copied = 0;
    while (file.Read(buffer, c.chunk, &copied) && copied > 0) got.append(buffer, copied);
    EXPECT_EQ(got, c.content);
    EXPECT_TRUE(file.Read(buffer, c.chunk, &copied));
    EXPECT_EQ(copied, 0u);
    EXPECT_TRUE(m_boxes.shown.empty());
}

// The explicit length 6 keeps the zero byte and the letter behind it; built from the bare literal,
// the string would stop after four bytes. The CR LF pair must come back untranslated.
INSTANTIATE_TEST_SUITE_P(Contents, FileRead3Whole,
                         ::testing::Values(WholeFileCase{"Empty", "", 1},
                                           WholeFileCase{"ByteByByte", std::string("a\r\nb\0c", 6), 1},
                                           WholeFileCase{"UnevenChunks", std::string(1000, 'x') + "end", 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileAccessTest, AnythingButARegularFileIsRefusedAtTheOpenWithoutWaiting) {
    const std::string fifo = m_folder / "pipe.j3c";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        DWORD code;
    };
    const Case cases[] = {
        {fifo, ERROR_NOT_REGULAR_FILE}, {"/dev/zero", ERROR_NOT_REGULAR_FILE}, {m_folder.Path(), EISDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_boxes.shown.clear();
        m_owner.statusLines.clear();
        const std::size_t before = OpenDescriptors();
        // Opened blocking, a FIFO without a writer would never return: bound it and release it.
        auto opened = std::async(std::launch::async, [&] {
            CFileRead3 file;
            const bool ok = file.Open(c.path);
            return std::make_tuple(ok, GetLastError(), file.GetLastFailure());
        });
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "Open waited for a writer";
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const auto [ok, code, failure] = opened.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(OpenDescriptors(), before);
        ExpectFailure(failure, FormatFileFailure(IDS_FILE_OPEN_FAILED, c.path, c.code));
    }
    EXPECT_EQ(GetErrorText(ERROR_NOT_REGULAR_FILE), "Not a regular file");
}

TEST_F(FileAccessTest, StreamingReaderWithoutCaptionReadsAndClosesOnDestruction) {
    const std::string path = m_folder.Write("j3fwnotes.rtf", "{\\rtf1 notes}");
    const std::size_t before = OpenDescriptors();
    {
        CFileRead2 file;
        ASSERT_TRUE(file.Create(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        EXPECT_EQ(file.GetFileName(), path);
        EXPECT_EQ(file.GetFileSize(), 13u);
        char buffer[8];
        DWORD got = 0;
        ASSERT_TRUE(file.Read(buffer, sizeof buffer, &got));
        EXPECT_EQ(std::string(buffer, got), "{\\rtf1 n");
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(FileAccessTest, WriterReplacesTheFileOnlyWhenClosed) {
    const std::string path = m_folder.Write("config.j3c", "old content");
    CFileWrite2 file;
    ASSERT_TRUE(CreateWriter(file, path));
    EXPECT_TRUE(file.WriteLine(""));
    EXPECT_TRUE(file.WriteLine("line"));
    EXPECT_TRUE(file.WriteText("tail"));
    EXPECT_TRUE(file.WriteText(""));
    EXPECT_EQ(CTempFolder::ReadAll(path), "old content");
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(CTempFolder::ReadAll(path), "\r\nline\r\ntail");
    EXPECT_TRUE(file.Close()) << "closing again changes nothing";
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"config.j3c"});
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(FileAccessTest, WriterEndedWithoutCloseLeavesTheOldFileAndNoTemporary) {
    const std::string path = m_folder.Write("image.bmp", "old");
    {
        CFileWrite2 file;
        ASSERT_TRUE(CreateWriter(file, path));
        ASSERT_TRUE(file.Write("new", 3));
    }
    EXPECT_EQ(CTempFolder::ReadAll(path), "old");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"image.bmp"});
}

// A file size limit makes the system complete a write short and refuse the rest.
class CFileSizeLimit {
public:
    explicit CFileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, the write fails with EFBIG, which the test
        // can look at. The old handler is kept for the destructor.
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        // Only the soft limit is lowered. With the hard limit untouched, an ordinary user may
        // raise the soft one again afterwards.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Limit and signal handler belong to the whole process, so both are put back here. The object
    // should live no longer than the one write it is meant for.
    ~CFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        ::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    sighandler_t m_oldHandler;
};

TEST_F(FileAccessTest, AFailedWriteIsReportedAndKeepsTheFileItWasReplacing) {
    const std::string path = m_folder.Write("config.j3c", "old content");
    CFileWrite2 file;
    ASSERT_TRUE(CreateWriter(file, path));
    const std::string big(10000, 'x');
    {
        CFileSizeLimit limit(4096);
        EXPECT_FALSE(file.Write(big.data(), static_cast<DWORD>(big.size())));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG));
    ExpectFailure(file, ExpectedReport("Could not write", path, EFBIG));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG)) << "Close keeps the reason of the failed write";
    EXPECT_EQ(FailureText(file), ExpectedReport("Could not write", path, EFBIG)) << "Close adds no failure";
    EXPECT_EQ(CTempFolder::ReadAll(path), "old content");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"config.j3c"});
}

TEST_F(FileAccessTest, WriterThatCannotCreateNamesTheTargetFile) {
    const std::string path = m_folder / "no such folder/capture.bmp";
    CFileWrite2 file;
    EXPECT_FALSE(CreateWriter(file, path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    ExpectFailure(file, ExpectedReport("Could not create", path, ENOENT));
    EXPECT_FALSE(file.WriteLine("x"));
    EXPECT_EQ(FailureText(file), ExpectedReport("Could not write", path, EBADF));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT)) << "Close returns the first failure's code";
}

}  // namespace

namespace {

TEST_F(FileAccessTest, ASizeBeyondThirtyTwoBitsIsReportedAndTheHandleClosedOnDestruction) {
    const std::string path = m_folder.Write("huge.j3c", "");
    if (::truncate(path.c_str(), 0x140000000LL) != 0) GTEST_SKIP() << "no sparse 5 GiB file possible here";
    const std::size_t before = OpenDescriptors();
    {
        CFileRead3 file;
        EXPECT_FALSE(file.Open(path));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG));
        ExpectFailure(file, ExpectedReport("Could not read", path, EFBIG));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileAccessTest, TheReplacingFileKeepsTheAccessRightsOfTheOldOne) {
    const std::string path = m_folder.Write("config.j3c", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CFileWrite2 file;
    ASSERT_TRUE(CreateWriter(file, path));
    ASSERT_TRUE(file.WriteText("new"));
    ASSERT_TRUE(file.Close());
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(CTempFolder::ReadAll(path), "new");
}

}  // namespace

namespace {

TEST_F(FileAccessTest, OtherDispositionsWriteTheFileItself) {
    const std::string path = m_folder.Write("notes.txt", "abcdef");
    {
        CFileWrite2 file;
        ASSERT_TRUE(file.Create(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.WriteText("XY"));
        EXPECT_EQ(CTempFolder::ReadAll(path), "XYcdef");  // in place, at once
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(CTempFolder::ReadAll(path), "XYcdef");

    CFileWrite2 file;
    EXPECT_FALSE(file.Create(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ExpectFailure(file, ExpectedReport("Could not create", path, EEXIST));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));
}

}  // namespace

namespace {

// Runs check in a child process without root's rights (as nobody) when the tests run as root,
// so the system refuses what it would refuse a user; the check's truth is the result.
template <class F>
bool RunAsUser(F check) {
    // Without root's rights the check can run right here, and no child is needed.
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed first, because a process that has given up root's user id may no
        // longer change its group. If either call fails, the check is not run and the result is
        // false.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork or a child ended by a signal counts as false, just like a check that failed.
    // Expectations noted inside the child would be lost with it, so the check has to answer with a
    // bool.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(FileAccessTest, TargetsThatAreNoRegularFileAreRefusedAndLeftAsTheyAre) {
    const std::string fifo = m_folder / "pipe.bmp";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = m_folder / "folder.bmp";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct Case {
        std::string path;
        DWORD code;
        mode_t type;
    };
    std::vector<Case> cases = {{fifo, ERROR_NOT_REGULAR_FILE, S_IFIFO}, {folder, EISDIR, S_IFDIR}};
    // A device node of its own (never the system's): root may make one where the system allows.
    const std::string device = m_folder / "null.bmp";
    if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        cases.push_back({device, ERROR_NOT_REGULAR_FILE, S_IFCHR});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_boxes.shown.clear();
        m_owner.statusLines.clear();
        CFileWrite2 file;
        EXPECT_FALSE(CreateWriter(file, c.path));
        EXPECT_EQ(GetLastError(), c.code);
        ExpectFailure(file, FormatFileFailure(IDS_FILE_CREATE_FAILED, c.path, c.code));
        EXPECT_FALSE(file.Close());
        struct stat st {};
        ASSERT_EQ(::lstat(c.path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
    }
}

TEST_F(FileAccessTest, ASymbolicLinkIsWrittenThroughAndStays) {
    ASSERT_EQ(::mkdir((m_folder / "real").c_str(), 0700), 0);
    const std::string real = m_folder.Write("real/config.j3c", "old");
    const std::string link = m_folder / "link.j3c";
    ASSERT_EQ(::symlink("real/config.j3c", link.c_str()), 0);
    // A link to a link to a file not there yet creates that file.
    const std::string chain = m_folder / "chain.j3c";
    ASSERT_EQ(::symlink("dangling.j3c", chain.c_str()), 0);
    ASSERT_EQ(::symlink("real/new.j3c", (m_folder / "dangling.j3c").c_str()), 0);
    for (const auto& [path, named] : {std::pair{link, real}, std::pair{chain, m_folder / "real/new.j3c"}}) {
        SCOPED_TRACE(path);
        CFileWrite2 file;
        ASSERT_TRUE(CreateWriter(file, path));
        ASSERT_TRUE(file.WriteText("new"));
        ASSERT_TRUE(file.Close());
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(CTempFolder::ReadAll(named), "new");
    }
    EXPECT_EQ(FolderEntries(m_folder / "real"), (std::vector<std::string>{"config.j3c", "new.j3c"}));
    EXPECT_TRUE(m_boxes.shown.empty());
}

TEST_F(FileAccessTest, AWriteProtectedTargetIsRefusedAsTheSystemWouldAndKept) {
    const std::string path = m_folder.Write("config.j3c", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0777), 0);  // the folder itself is writable
    EXPECT_TRUE(RunAsUser([&] {
        CFileWrite2 file;
        const bool refused = !CreateWriter(file, path) && GetLastError() == static_cast<DWORD>(EACCES);
        return refused && !file.Close() && CTempFolder::ReadAll(path) == "old";
    }));
    EXPECT_EQ(CTempFolder::ReadAll(path), "old");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"config.j3c"});
    // Whoever may write it (root) replaces it, and the new file is as protected as the old one.
    if (::geteuid() == 0) {
        CFileWrite2 file;
        ASSERT_TRUE(CreateWriter(file, path));
        ASSERT_TRUE(file.WriteText("new") && file.Close());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(CTempFolder::ReadAll(path), "new");
    }
}

TEST_F(FileAccessTest, ALongTargetNameIsWrittenAndAKilledRunLeavesNothingBehind) {
    const std::string name = std::string(252 - 9, 'c') + ".J3Config";
    ASSERT_EQ(name.size(), 252u);
    const std::string path = m_folder.Write(name, "old");
    {
        CFileWrite2 file;
        ASSERT_TRUE(CreateWriter(file, path));
        ASSERT_TRUE(file.WriteText("new") && file.Close());
    }
    EXPECT_EQ(CTempFolder::ReadAll(path), "new");
    EXPECT_TRUE(m_boxes.shown.empty());
    // A run killed half-way through its write.
    const pid_t child = ::fork();
    if (child == 0) {
        CFileWrite2 file;
        if (CreateWriter(file, path) && file.WriteText("half")) ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not write";
    EXPECT_EQ(CTempFolder::ReadAll(path), "new");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{name});
}

}  // namespace
