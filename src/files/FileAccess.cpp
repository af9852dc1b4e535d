#include "files/FileAccess.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/LastError.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"

namespace {

int OpenFlags(DWORD access) {
    const bool read = (access & GENERIC_READ) != 0;
    const bool write = (access & GENERIC_WRITE) != 0;
    int flags = O_CLOEXEC;
    if (read && write) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    return flags;
}

// Flags for a disposition, or -1 for one that is not known.
int DispositionFlags(DWORD disposition) {
    switch (disposition) {
        case CREATE_NEW:
            return O_CREAT | O_EXCL;
        case CREATE_ALWAYS:
            return O_CREAT | O_TRUNC;
        case OPEN_EXISTING:
            return 0;
        case OPEN_ALWAYS:
            return O_CREAT;
        default:
            return -1;
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A short hidden name in the target's folder: a target name of legal length leaves no room
// for a longer one.
std::string TemporaryName(const std::string& folder) {
    static thread_local std::mt19937 random{std::random_device{}()};
    char name[24];
    std::snprintf(name, sizeof name, "/.j3%08x.tmp", static_cast<unsigned>(random()));
    return folder + name;
}

// A new file in the target's folder that nobody else can have opened: unnamed (O_TMPFILE)
// where the file system offers it, so a run killed before Close leaves nothing; otherwise a
// short hidden name (O_EXCL). -1 with errno on failure.
int CreateTemporaryBeside(const std::string& target, int flags, std::string& name, bool& unnamed) {
    const std::string folder = FolderOf(target);
    const int accessFlags = flags & ~O_RDONLY & ~O_WRONLY & ~O_RDWR;
    int fd = ::open(folder.c_str(), accessFlags | O_RDWR | O_TMPFILE, 0666);
    if (fd >= 0) {
        unnamed = true;
        name.clear();
        return fd;
    }
    // Only a file system without unnamed files falls back; any other failure is the answer.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    unnamed = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(folder);
        fd = ::open(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives an unnamed file a temporary name in its folder, ready to be renamed; errno on failure.
DWORD NameUnnamedFile(int fd, const std::string& target, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = TemporaryName(FolderOf(target));
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno == EEXIST) continue;
        // Without /proc the descriptor itself can be linked by a process allowed to.
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
        break;
    }
    const DWORD error = static_cast<DWORD>(errno);
    name.clear();
    return error;
}

// The file a path names, following symbolic links (a link to a file not yet there names that
// file); errno on failure.
DWORD FollowLinks(std::string path, std::string& target) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return static_cast<DWORD>(errno);
            target = path;
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return 0;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) return static_cast<DWORD>(errno);
        if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
        link.resize(static_cast<size_t>(n));
        path = link.starts_with('/') ? link : FolderOf(path) + "/" + link;
    }
    return ELOOP;
}

// Why an existing target may not be replaced: no regular file, or not writable by this user
// (the system's own test, so root may, as it may write the file itself); 0 when it may.
DWORD ReplaceCheck(const std::string& target, mode_t& mode, bool& exists) {
    struct stat st {};
    exists = ::stat(target.c_str(), &st) == 0;
    if (!exists) return errno == ENOENT ? 0 : static_cast<DWORD>(errno);
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return ERROR_NOT_REGULAR_FILE;
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return static_cast<DWORD>(errno);
    mode = st.st_mode & 07777;
    return 0;
}

}  // namespace

DWORD RegularFileCheck(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return static_cast<DWORD>(errno);
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return S_ISREG(st.st_mode) ? 0 : ERROR_NOT_REGULAR_FILE;
}

std::string FormatFileFailure(UINT whatFailedId, const std::string& fileName, DWORD code) {
    return FormatSystemFailure(whatFailedId, fileName, code);
}

CFileRead::~CFileRead() { CloseHandle(); }

void CFileRead::CloseHandle() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

DWORD CFileRead::GetFileSize() {
    struct stat st {};
    if (m_fd < 0) {
        SetLastError(EBADF);
        return INVALID_FILE_SIZE;
    }
    if (::fstat(m_fd, &st) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return INVALID_FILE_SIZE;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) >= INVALID_FILE_SIZE) {
        SetLastError(EFBIG);
        return INVALID_FILE_SIZE;
    }
    return static_cast<DWORD>(st.st_size);
}

CFileRead2::~CFileRead2() = default;

bool CFileRead2::RecordFailure(UINT whatFailedId, DWORD code) {
    m_lastFailure = CResult::FromOperation(code, m_fileName);
    m_lastFailure.operation = whatFailedId;
    SetLastError(code);
    return false;
}

DWORD CFileRead2::GetFileSize() {
    const DWORD size = CFileRead::GetFileSize();
    if (size == INVALID_FILE_SIZE) {
        const DWORD code = GetLastError();
        RecordFailure(code == EFBIG ? IDS_FILE_READ_FAILED : IDS_FILE_SIZE_FAILED, code);
    }
    return size;
}

bool CFileRead2::Create(const std::string& fileName, DWORD access, DWORD, const void*, DWORD disposition, DWORD,
                        const void*) {
    m_fileName = fileName;
    m_lastFailure = {};
    CloseHandle();
    const UINT whatFailed =
        disposition == CREATE_NEW || disposition == CREATE_ALWAYS ? IDS_FILE_CREATE_FAILED : IDS_FILE_OPEN_FAILED;
    const int how = DispositionFlags(disposition);
    if (how < 0) return RecordFailure(whatFailed, EINVAL);
    // Non-blocking, so a FIFO without a peer fails here instead of waiting for one.
    const int fd = ::open(fileName.c_str(), OpenFlags(access) | how | O_NONBLOCK, 0666);
    if (fd < 0) return RecordFailure(whatFailed, static_cast<DWORD>(errno));
    m_fd = fd;
    if (const DWORD code = RegularFileCheck(fd); code != 0) {
        CloseHandle();
        return RecordFailure(whatFailed, code);
    }
    return true;
}

bool CFileRead2::Read(void* buffer, DWORD count, DWORD* bytesRead) {
    if (bytesRead) *bytesRead = 0;
    if (m_fd < 0) return RecordFailure(IDS_FILE_READ_FAILED, EBADF);
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return RecordFailure(IDS_FILE_READ_FAILED, static_cast<DWORD>(errno));
    if (bytesRead) *bytesRead = static_cast<DWORD>(n);
    return true;
}

CFileRead3::~CFileRead3() = default;

bool CFileRead3::Open(const std::string& fileName, DWORD maxSize) {
    if (!Create(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
        return false;
    }
    m_data.reset();
    m_position = m_dataSize = 0;
    const DWORD size = CFileRead2::GetFileSize();
    if (size == INVALID_FILE_SIZE) return false;  // the handle is closed by the destructor
    if (size > maxSize) return RecordFailure(IDS_FILE_READ_FAILED, EFBIG);
    m_data = std::make_unique<std::uint8_t[]>(size);
    // A regular file may hand out less than asked per call; read until the size or its end.
    DWORD total = 0;
    bool ok = true;
    while (total < size) {
        DWORD got = 0;
        ok = CFileRead2::Read(m_data.get() + total, size - total, &got);
        if (!ok || got == 0) break;
        total += got;
    }
    m_dataSize = total;
    const DWORD error = GetLastError();
    CloseHandle();
    SetLastError(error);
    if (!ok) m_data.reset();
    return ok;
}

bool CFileRead3::Read(void* destination, DWORD count, DWORD* bytesCopied) {
    if (!m_data) {
        if (bytesCopied) *bytesCopied = 0;
        SetLastError(EBADF);
        return false;
    }
    const DWORD n = std::min(count, m_dataSize - m_position);
    if (n > 0) std::memcpy(destination, m_data.get() + m_position, n);
    m_position += n;
    if (bytesCopied) *bytesCopied = n;
    return true;
}

CFileWrite2::~CFileWrite2() { DiscardTemporary(); }

void CFileWrite2::DiscardTemporary() {
    CloseHandle();
    m_unnamed = false;
    if (!m_temporaryName.empty()) {
        ::unlink(m_temporaryName.c_str());
        m_temporaryName.clear();
    }
}

bool CFileWrite2::Create(const std::string& fileName, DWORD access, DWORD share, const void* security,
                         DWORD disposition, DWORD flags, const void* templateFile) {
    DiscardTemporary();
    m_failure = 0;
    m_lastFailure = {};
    m_closed = false;
    m_written = CSha256();
    m_writtenSha256.clear();
    if (disposition != CREATE_ALWAYS || (access & GENERIC_WRITE) == 0) {
        if (CFileRead2::Create(fileName, access, share, security, disposition, flags, templateFile)) return true;
        m_failure = GetLastError();
        return false;
    }
    m_fileName = fileName;
    if (const DWORD code = FollowLinks(fileName, m_targetName)) return Fail(IDS_FILE_CREATE_FAILED, code);
    mode_t mode = 0;
    bool exists = false;
    if (const DWORD code = ReplaceCheck(m_targetName, mode, exists)) return Fail(IDS_FILE_CREATE_FAILED, code);
    std::string temporary;
    bool unnamed = false;
    const int fd = CreateTemporaryBeside(m_targetName, OpenFlags(access), temporary, unnamed);
    if (fd < 0) return Fail(IDS_FILE_CREATE_FAILED, static_cast<DWORD>(errno));
    // The new file keeps the access rights of the one it replaces.
    if (exists) ::fchmod(fd, mode);
    m_fd = fd;
    m_temporaryName = std::move(temporary);
    m_unnamed = unnamed;
    return true;
}

void CFileWrite2::Completed() {
    m_closed = true;
    m_writtenSha256 = m_written.Finish();
}

bool CFileWrite2::Fail(UINT whatFailedId, DWORD code) {
    if (m_failure == 0) m_failure = code;
    DiscardTemporary();
    return RecordFailure(whatFailedId, code);
}

bool CFileWrite2::Write(const void* bytes, DWORD count) {
    if (m_fd < 0) return Fail(IDS_FILE_WRITE_FAILED, EBADF);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    DWORD done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing without a reason of its own is a device fault.
        if (n <= 0) return Fail(IDS_FILE_WRITE_FAILED, n < 0 ? static_cast<DWORD>(errno) : EIO);
        done += static_cast<DWORD>(n);
    }
    m_written.Add(std::span<const std::uint8_t>(p, count));
    return true;
}

bool CFileWrite2::WriteText(std::string_view text) {
    if (text.empty()) return true;
    return Write(text.data(), static_cast<DWORD>(text.size()));
}

bool CFileWrite2::WriteLine(std::string_view text) { return WriteText(text) && WriteText("\r\n"); }

bool CFileWrite2::Close() {
    if (m_failure != 0) {
        // Kept where it happened.
        DiscardTemporary();
        SetLastError(m_failure);
        return false;
    }
    if (m_closed) return true;
    if (m_fd < 0) return RecordFailure(IDS_FILE_CLOSE_FAILED, EBADF);
    if (m_temporaryName.empty() && !m_unnamed) {
        const bool closed = ::close(m_fd) == 0;
        const DWORD error = static_cast<DWORD>(errno);
        m_fd = -1;
        if (!closed) return Fail(IDS_FILE_CLOSE_FAILED, error);
        Completed();
        return true;
    }
    // The data must be on the disk before the name points at it, or a crash could leave an
    // empty file where the old one was.
    if (::fsync(m_fd) != 0) return Fail(IDS_FILE_WRITE_FAILED, static_cast<DWORD>(errno));
    if (m_unnamed) {
        if (const DWORD code = NameUnnamedFile(m_fd, m_targetName, m_temporaryName))
            return Fail(IDS_FILE_CREATE_FAILED, code);
        m_unnamed = false;
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) return Fail(IDS_FILE_WRITE_FAILED, static_cast<DWORD>(errno));
    if (::rename(m_temporaryName.c_str(), m_targetName.c_str()) != 0)
        return Fail(IDS_FILE_REPLACE_FAILED, static_cast<DWORD>(errno));
    m_temporaryName.clear();
    Completed();
    // The rename itself is made durable by syncing the folder; a folder that cannot be
    // opened for that leaves the file in place all the same.
    const int folder = ::open(FolderOf(m_targetName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
