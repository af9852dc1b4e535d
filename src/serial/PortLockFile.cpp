#include "serial/PortLockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

std::string LockPath(const std::string& folder, const std::string& devicePath) {
    return folder + "/" + LockFileName(devicePath);
}

struct Mark {
    bool readable = false;  // false also when there is none
    pid_t pid = 0;          // 0 when it holds none: garbage, or a mark being written
};

// The pid a mark holds: ten ASCII characters, or a binary int from old UUCP programs.
Mark ReadMark(const std::string& path) {
    Mark mark;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return mark;
    mark.readable = true;
    char text[32] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return mark;
    int value = 0;
    const bool binary = got == sizeof value && std::memchr(text, '\n', sizeof value) == nullptr &&
                        (text[0] < ' ' || text[sizeof value - 1] < ' ');
    if (binary)
        std::memcpy(&value, text, sizeof value);
    else if (std::sscanf(text, "%d", &value) != 1)
        value = 0;
    mark.pid = value > 0 ? value : 0;
    return mark;
}

bool IsAlive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

std::string ProgramName(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The holder of the mark at path; none for no mark, our own one, one that cannot be read, or a
// stale one, which is removed where we may.
std::optional<PortHolder> LiveHolder(const std::string& path) {
    const Mark mark = ReadMark(path);
    if (!mark.readable || mark.pid == ::getpid()) return std::nullopt;
    if (mark.pid > 0 && IsAlive(mark.pid)) return PortHolder{mark.pid, ProgramName(mark.pid)};
    // Its program ended without removing it, or it never held a pid.
    ::unlink(path.c_str());
    return std::nullopt;
}

// A whole mark or none: written to a file of our own, then linked to the mark's name, which
// fails when another program's mark got there first. 0, EEXIST, or the folder's errno.
int PlaceMark(const std::string& folder, const std::string& path) {
    const std::string scratch = folder + "/LTMP." + std::to_string(::getpid());
    ::unlink(scratch.c_str());
    const int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    int error = 0;
    // Every program must be able to read whose mark it is, whatever our umask.
    if (::fchmod(fd, 0644) != 0) error = errno;
    const ssize_t wrote = error == 0 ? ::write(fd, text, static_cast<size_t>(length)) : 0;
    if (error == 0 && wrote != length) error = wrote < 0 ? errno : EIO;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::link(scratch.c_str(), path.c_str()) != 0) error = errno;
    ::unlink(scratch.c_str());
    return error;
}

}  // namespace

std::vector<std::string> DefaultLockFolders() { return {"/run/lock", "/var/lock"}; }

std::string LockFileName(const std::string& devicePath) {
    std::string name = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
    for (char& c : name)
        if (c == '/') c = '_';
    return "LCK.." + name;
}

std::optional<PortHolder> FindPortHolder(const std::vector<std::string>& folders, const std::string& devicePath) {
    for (const std::string& folder : folders)
        if (auto holder = LiveHolder(LockPath(folder, devicePath))) return holder;
    return std::nullopt;
}

CPortLockFile& CPortLockFile::operator=(CPortLockFile&& other) noexcept {
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

DWORD CPortLockFile::Take(const std::vector<std::string>& folders, const std::string& devicePath, PortHolder& holder) {
    Release();
    for (const std::string& folder : folders) {
        const std::string path = LockPath(folder, devicePath);
        // Twice at most: a stale mark, or one of our own left behind, is removed and replaced.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int error = PlaceMark(folder, path);
            if (error == 0) {
                m_path = path;
                return 0;
            }
            if (error != EEXIST) break;  // not writable here (or not there): the next folder
            if (auto other = LiveHolder(path)) {
                holder = *other;
                return EBUSY;
            }
            if (ReadMark(path).pid == ::getpid()) ::unlink(path.c_str());
        }
    }
    return 0;
}

void CPortLockFile::Release() {
    if (m_path.empty()) return;
    // Only while it is still ours: a mark another program put there after ours went stays.
    if (ReadMark(m_path).pid == ::getpid()) ::unlink(m_path.c_str());
    m_path.clear();
}
