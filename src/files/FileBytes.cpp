#include "files/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/FileAccess.h"
#include "platform/LastError.h"
#include "text/Sha256.h"

namespace {

// Closes the descriptor on every way out, keeping the last error.
struct CDescriptor {
    int fd;
    ~CDescriptor() {
        if (fd < 0) return;
        const DWORD error = GetLastError();
        ::close(fd);
        SetLastError(error);
    }
};

}  // namespace

bool CFileBytes::Open(const std::string& path, std::size_t maxBytes) {
    m_bytes.clear();
    m_sha256.clear();
    // Non-blocking so that a FIFO given as a firmware file fails below instead of hanging.
    const CDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    // A folder or a device has no bytes of a file; say what it is rather than "invalid argument".
    if (const DWORD code = RegularFileCheck(file.fd); code != 0) {
        SetLastError(code);
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        SetLastError(EFBIG);
        return false;
    }
    // The size it had when opened; a file cut shorter meanwhile ends where it ends.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(static_cast<DWORD>(errno));
            return false;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    bytes.resize(total);
    m_bytes = std::move(bytes);
    m_sha256 = Sha256Hex(m_bytes);
    return true;
}

DWORD CheckReadableFile(const std::string& path) {
    const CDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return static_cast<DWORD>(errno);
    return RegularFileCheck(file.fd);
}
