/*
 * Holds the simulated configuration memory as an array and, once a file is attached, mirrors each
 * accepted write to it. Attach loads the file or creates it, and remembers the path and
 * permissions that Save uses. Write changes the array first, then saves, and puts the old content
 * back if saving fails, so array and file agree. Without an attached file the memory works the
 * same but lasts only as long as the object.
 */
#include "sim/ConfigMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

std::string SystemText(int code) { return std::strerror(code); }

// write may take only part of the data or be interrupted by a signal, so this continues from where
// it stopped. On false, errno still holds the reason.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CSimConfigMemory::CSimConfigMemory() : m_bytes(Default()) {}

std::array<std::uint8_t, CSimConfigMemory::kSize> CSimConfigMemory::Default() {
    std::array<std::uint8_t, kSize> bytes{};
    for (std::size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<std::uint8_t>(i & 0xFF);
    // The mark covers addresses 0 to 11. The pattern shows from address 12, which holds 0x0C, and
    // starts again at 0 at address 256.
    constexpr std::string_view kMark = "J3SIM CONFIG";
    std::memcpy(bytes.data(), kMark.data(), kMark.size());
    return bytes;
}

bool CSimConfigMemory::Attach(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            error = "cannot open configuration memory file \"" + path + "\": " + SystemText(errno) +
                    "; check its permissions or give another --memory file";
            return false;
        }
        m_bytes = Default();
        m_path = path;
        // The mask can be read only by setting it, so it is set and put straight back. A mask of
        // 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        m_mode = 0666 & ~mask;
        if (!Save(error)) {
            // An empty path leaves the memory unattached, so later writes do not try to save.
            m_path.clear();
            return false;
        }
        return true;
    }
    struct stat info {};
    m_mode = ::fstat(fd, &info) == 0 ? (info.st_mode & 07777) : 0644;
    // One byte more than the memory holds tells a file that is too long.
    std::array<std::uint8_t, kSize + 1> buffer{};
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            // close may change errno, so the reason is kept first.
            const int code = errno;
            ::close(fd);
            error = "cannot read configuration memory file \"" + path + "\": " + SystemText(code);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != kSize) {
        error = "configuration memory file \"" + path + "\" is not exactly 4096 bytes long; remove it to start " +
                "from the default content or give another --memory file";
        return false;
    }
    std::memcpy(m_bytes.data(), buffer.data(), kSize);
    m_path = path;
    return true;
}

std::span<const std::uint8_t> CSimConfigMemory::Read(std::size_t address, std::size_t count) const {
    if (address >= kSize) return {};
    // A read across the end is shortened: 10 bytes at 4090 give 6. The result is a view of
    // m_bytes, so a later Write shows through it.
    if (count > kSize - address) count = kSize - address;
    return {m_bytes.data() + address, count};
}

bool CSimConfigMemory::Write(std::size_t address, std::span<const std::uint8_t> bytes, std::string& error) {
    // Unlike Read, a write across the end is refused whole. Testing the address first keeps the
    // subtraction from wrapping.
    if (address >= kSize || bytes.size() > kSize - address) {
        error = "configuration memory write beyond 4096 bytes refused";
        return false;
    }
    const auto before = m_bytes;
    std::memcpy(m_bytes.data() + address, bytes.data(), bytes.size());
    if (m_path.empty() || Save(error)) return true;
    // What the file does not hold was not stored: the host must not be told otherwise.
    m_bytes = before;
    return false;
}

bool CSimConfigMemory::Save(std::string& error) const {
    // A half-written file must never replace a good one: write beside it, then rename.
    std::string temp = m_path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create a temporary file beside \"" + m_path + "\": " + SystemText(errno) +
                "; check that its folder exists and is writable";
        return false;
    }
    // mkstemp makes the file private; keep the permissions the memory file had.
    const bool written = ::fchmod(fd, m_mode) == 0 && WriteAll(fd, m_bytes.data(), m_bytes.size()) && ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        // If the data was written, rename failed and errno is current; otherwise code holds the
        // errno from before close. It is read before unlink can change it.
        const int failure = written ? errno : code;
        ::unlink(temp.c_str());
        error = "cannot write configuration memory file \"" + m_path + "\": " + SystemText(failure);
        return false;
    }
    return true;
}
