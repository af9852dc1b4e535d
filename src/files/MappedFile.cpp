#include "files/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/FileAccess.h"
#include "platform/LastError.h"

CMappedFile::~CMappedFile() { Close(); }

void CMappedFile::Close() {
    if (m_view) ::munmap(const_cast<std::uint8_t*>(m_view), m_size);
    if (m_fd >= 0) ::close(m_fd);
    m_view = nullptr;
    m_size = 0;
    m_fd = -1;
}

bool CMappedFile::Open(const std::string& path) {
    Close();
    // Non-blocking so that a FIFO given as a firmware file fails below instead of hanging.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return false;
    }
    // A folder or a device has no bytes to map; say what it is rather than "invalid argument".
    if (const DWORD code = RegularFileCheck(m_fd); code != 0) {
        SetLastError(code);
        Close();
        return false;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        Close();
        return false;
    }
    if (st.st_size == 0) return true;  // nothing to map; the reader sees no records
    void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, m_fd, 0);
    if (view == MAP_FAILED) {
        SetLastError(static_cast<DWORD>(errno));
        Close();
        return false;
    }
    m_view = static_cast<const std::uint8_t*>(view);
    m_size = static_cast<std::size_t>(st.st_size);
    return true;
}
