#include "download/DownloadLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr char PREFIX[] = ".j3-download-";
constexpr size_t PREFIX_LENGTH = sizeof PREFIX - 1;

// Closes on every way out; a lock goes with its descriptor.
struct CFd {
    int fd = -1;
    explicit CFd(int f) : fd(f) {}
    ~CFd() {
        if (fd >= 0) ::close(fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
};

}  // namespace

bool IsDownloadFileName(const std::string& name) {
    if (name.size() != PREFIX_LENGTH + 6 || name.compare(0, PREFIX_LENGTH, PREFIX) != 0) return false;
    for (size_t i = PREFIX_LENGTH; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string CreateDownloadFile(const std::string& folder, int& fd) {
    CFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without the folder's lock the download still works; only a sweep could then catch it
    // before its lock, and a sweep never removes a file it cannot lock.
    // A sweep holds it for one look through the folder; whatever else might hold it for longer
    // (no run of ours does) is waited for a second at most, not for ever.
    if (directory.fd >= 0) {
        for (int tries = 0; tries < 50 && ::flock(directory.fd, LOCK_SH | LOCK_NB) != 0; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A new file of our own: O_EXCL, so nothing that already exists there (a link planted by
    // someone else included) is opened or followed.
    std::string path = folder + "/" + PREFIX + "XXXXXX";
    fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::flock(fd, LOCK_EX | LOCK_NB);
    return path;
}

std::vector<std::string> RemoveDownloadLeftovers(const std::string& folder) {
    std::vector<std::string> removed;
    CFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0) return removed;
    // Another run is creating its file just now: its leftovers can wait for the next run.
    if (::flock(directory.fd, LOCK_EX | LOCK_NB) != 0) return removed;
    const int listed = ::dup(directory.fd);
    if (listed < 0) return removed;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), &::closedir);
    if (!dir) {
        ::close(listed);
        return removed;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsDownloadFileName(name)) continue;
        struct stat st {};
        if (::fstatat(directory.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        CFd file(::openat(directory.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.fd < 0) continue;
        // Held: a live run is writing it.
        if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) continue;
        if (::unlinkat(directory.fd, name.c_str(), 0) == 0) removed.push_back(name);
    }
    return removed;
}
