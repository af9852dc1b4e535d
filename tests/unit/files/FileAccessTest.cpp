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

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t OpenDescriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class FileAccessTest : public ::testing::Test {
protected:
    // Exactly one report: the same text once as a status line and once in an error box.
    void ExpectOneReport(const std::string& text, const std::string& caption) {
        ASSERT_EQ(m_boxes.shown.size(), 1u);
        EXPECT_EQ(m_boxes.shown[0].text, text);
        EXPECT_EQ(m_boxes.shown[0].caption, caption);
        EXPECT_EQ(m_boxes.shown[0].style, MB_ICONERROR | MB_OK);
        ASSERT_EQ(m_owner.statusLines.size(), 1u);
        EXPECT_EQ(m_owner.statusLines[0], text);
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
    CFileRead3 file(m_owner.GetHwnd(), IDS_CONFIG_READ_ERROR);
    EXPECT_FALSE(file.Open(path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    ExpectOneReport(ExpectedReport("Could not open", path, ENOENT), "Configuration file read error");
    EXPECT_NE(m_boxes.shown[0].text.find("(ENOENT)"), std::string::npos);

    // Nothing is held, so reading fails quietly.
    char byte = 0;
    DWORD copied = 99;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Read(&byte, 1, &copied));
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
    EXPECT_EQ(m_boxes.shown.size(), 1u);
}

TEST_F(FileAccessTest, APercentSignInTheFileNameIsReportedAsItStands) {
    // Formatted a second time, "%s%d" would stand for arguments that are not there.
    const std::string path = m_folder / "missing%s%d%%.J3Config";
    CFileRead3 file(m_owner.GetHwnd(), IDS_CONFIG_READ_ERROR);
    EXPECT_FALSE(file.Open(path));
    ExpectOneReport(ExpectedReport("Could not open", path, ENOENT), "Configuration file read error");
    EXPECT_NE(m_boxes.shown[0].text.find("missing%s%d%%.J3Config"), std::string::npos);
}

TEST_F(FileAccessTest, ReadingWhatWasNeverOpenedFailsWithoutAReport) {
    CFileRead3 file(m_owner.GetHwnd(), 0);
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
    DWORD chunk;
};
void PrintTo(const WholeFileCase& c, std::ostream* os) { *os << c.name; }

class FileRead3Whole : public FileAccessTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(FileRead3Whole, HandsOutTheWholeFileThenZeroBytes) {
    const WholeFileCase& c = GetParam();
    CFileRead3 file(m_owner.GetHwnd(), IDS_CONFIG_READ_ERROR);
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
            CFileRead3 file(m_owner.GetHwnd(), IDS_CONFIG_READ_ERROR);
            const bool ok = file.Open(c.path);
            return std::make_pair(ok, GetLastError());
        });
        if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "Open waited for a writer";
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const auto [ok, code] = opened.get();
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(OpenDescriptors(), before);
        ExpectOneReport(FormatFileFailure(IDS_FILE_OPEN_FAILED, c.path, c.code), "Configuration file read error");
    }
    EXPECT_EQ(GetErrorText(ERROR_NOT_REGULAR_FILE), "Not a regular file");
}

TEST_F(FileAccessTest, StreamingReaderWithoutCaptionReadsAndClosesOnDestruction) {
    const std::string path = m_folder.Write("j3fwnotes.rtf", "{\\rtf1 notes}");
    const std::size_t before = OpenDescriptors();
    {
        CFileRead2 file(m_owner.GetHwnd(), 0);
        EXPECT_TRUE(file.GetErrorCaption().empty());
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
    CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_IMAGE_WRITE_ERROR);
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
        m_oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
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
    CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
    ASSERT_TRUE(CreateWriter(file, path));
    const std::string big(10000, 'x');
    {
        CFileSizeLimit limit(4096);
        EXPECT_FALSE(file.Write(big.data(), static_cast<DWORD>(big.size())));
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG));
    ExpectOneReport(ExpectedReport("Could not write", path, EFBIG), "Configuration file write error");
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG)) << "Close keeps the reason of the failed write";
    EXPECT_EQ(m_boxes.shown.size(), 1u) << "the failure is reported once";
    EXPECT_EQ(CTempFolder::ReadAll(path), "old content");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"config.j3c"});
}

TEST_F(FileAccessTest, WriterThatCannotCreateNamesTheTargetFile) {
    const std::string path = m_folder / "no such folder/capture.bmp";
    CFileWrite2 file(m_owner.GetHwnd(), IDS_IMAGE_WRITE_ERROR);
    EXPECT_FALSE(CreateWriter(file, path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    ExpectOneReport(ExpectedReport("Could not create", path, ENOENT), "Image file write error");
    EXPECT_FALSE(file.WriteLine("x"));
    EXPECT_EQ(m_boxes.shown.size(), 2u);
    EXPECT_EQ(m_boxes.shown[1].text, ExpectedReport("Could not write", path, EBADF));
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    EXPECT_EQ(m_boxes.shown.size(), 2u);
}

TEST_F(FileAccessTest, StatusLineGoesToTheOwnersTopLevelWindow) {
    COwner frame;
    SetParent(m_owner.GetHwnd(), frame.GetHwnd());
    CFileRead3 file(m_owner.GetHwnd(), 0);
    EXPECT_FALSE(file.Open(m_folder / "missing"));
    EXPECT_EQ(frame.statusLines.size(), 1u);
    EXPECT_TRUE(m_owner.statusLines.empty());
    ASSERT_EQ(m_boxes.shown.size(), 1u);
    EXPECT_EQ(m_boxes.shown[0].caption, "");
    SetParent(m_owner.GetHwnd(), 0);
}

}  // namespace

namespace {

TEST_F(FileAccessTest, ASizeBeyondThirtyTwoBitsIsReportedAndTheHandleClosedOnDestruction) {
    const std::string path = m_folder.Write("huge.j3c", "");
    if (::truncate(path.c_str(), 0x140000000LL) != 0) GTEST_SKIP() << "no sparse 5 GiB file possible here";
    const std::size_t before = OpenDescriptors();
    {
        CFileRead3 file(m_owner.GetHwnd(), IDS_CONFIG_READ_ERROR);
        EXPECT_FALSE(file.Open(path));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EFBIG));
        ExpectOneReport(ExpectedReport("Could not read", path, EFBIG), "Configuration file read error");
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileAccessTest, TheReplacingFileKeepsTheAccessRightsOfTheOldOne) {
    const std::string path = m_folder.Write("config.j3c", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_IMAGE_WRITE_ERROR);
        ASSERT_TRUE(file.Create(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.WriteText("XY"));
        EXPECT_EQ(CTempFolder::ReadAll(path), "XYcdef");  // in place, at once
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(CTempFolder::ReadAll(path), "XYcdef");

    CFileWrite2 file(m_owner.GetHwnd(), IDS_IMAGE_WRITE_ERROR);
    EXPECT_FALSE(file.Create(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    ExpectOneReport(ExpectedReport("Could not create", path, EEXIST), "Image file write error");
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EEXIST));
}

}  // namespace

namespace {

// Runs check in a child process without root's rights (as nobody) when the tests run as root,
// so the system refuses what it would refuse a user; the check's truth is the result.
template <class F>
bool RunAsUser(F check) {
    if (::geteuid() != 0) return check();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_IMAGE_WRITE_ERROR);
        EXPECT_FALSE(CreateWriter(file, c.path));
        EXPECT_EQ(GetLastError(), c.code);
        ExpectOneReport(FormatFileFailure(IDS_FILE_CREATE_FAILED, c.path, c.code), "Image file write error");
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
        const bool refused = !CreateWriter(file, path) && GetLastError() == static_cast<DWORD>(EACCES);
        return refused && !file.Close() && CTempFolder::ReadAll(path) == "old";
    }));
    EXPECT_EQ(CTempFolder::ReadAll(path), "old");
    EXPECT_EQ(FolderEntries(m_folder.Path()), std::vector<std::string>{"config.j3c"});
    // Whoever may write it (root) replaces it, and the new file is as protected as the old one.
    if (::geteuid() == 0) {
        CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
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
        CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
        ASSERT_TRUE(CreateWriter(file, path));
        ASSERT_TRUE(file.WriteText("new") && file.Close());
    }
    EXPECT_EQ(CTempFolder::ReadAll(path), "new");
    EXPECT_TRUE(m_boxes.shown.empty());
    // A run killed half-way through its write.
    const pid_t child = ::fork();
    if (child == 0) {
        CFileWrite2 file(m_owner.GetHwnd(), IDS_CONFIG_WRITE_ERROR);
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
