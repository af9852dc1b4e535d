/*
 * Writes what passes over the serial link to a text file, timed from the moment the log was
 * opened. Reads are not written at once: they gather in m_reads until a gap, a change of speed or
 * another kind of event ends the run, and the other events flush them first to keep the file in
 * order. Each entry is flushed to the file as soon as it is written. After the first failed write
 * m_failed stays set and the log falls silent.
 */
#include "cli/WireLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "text/ErrorText.h"

namespace {

constexpr size_t kBytesPerLine = 16;
// Longer than a byte takes at 4800 bit/s, shorter than any pause the unit makes between answers.
constexpr double kReadGapSeconds = 0.005;

// Empty for error 0, so OnSpeed can append it without a test.
std::string ErrorSuffix(DWORD error) {
    if (error == 0) return {};
    std::string text = GetErrorText(error);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", error);
    return std::string(" failed: error ") + code + ": " + text;
}

}  // namespace

CWireLog::~CWireLog() {
    FlushReads();
    if (m_file == nullptr) return;
    Flush();
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (closed != 0 && !m_failed) {
        m_failed = true;
        if (m_onFault) m_onFault(std::strerror(errno));
    }
}

// Needs an open m_file. The results of fprintf are not looked at, so ferror has to show a write
// that failed earlier.
bool CWireLog::Flush() {
    if (m_failed) return false;
    if (std::fflush(m_file) == 0 && std::ferror(m_file) == 0) return true;
    const int error = errno;
    // Set before the report is called, so a line logged from within it returns at once.
    m_failed = true;
    if (m_onFault) m_onFault(std::strerror(error != 0 ? error : EIO));
    return false;
}

void CWireLog::FlushReads() {
    if (m_reads.empty()) return;
    std::vector<std::uint8_t> reads;
    // The swap empties m_reads even when Bytes writes nothing, so the buffer does not keep growing
    // after a failure.
    reads.swap(m_reads);
    const double at = m_readsAt;
    Bytes("<", reads, m_readsSpeed, at);
}

bool CWireLog::Open(const std::string& path, std::string& error) {
    // Not blocking on open: a FIFO nobody reads fails at once instead of hanging the run.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_file = ::fdopen(fd, "w");
    if (m_file == nullptr) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char started[32];
    std::strftime(started, sizeof started, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::fprintf(m_file, "# j3cli wire log, started %s\n", started);
    // The width of 44 puts "text" 49 characters after the start of "hex" (3 + 44 + 2), as in the
    // entries: 48 of hex and a blank.
    std::fprintf(m_file, "# seconds   bit/s  dir bytes  hex%*s  text\n", static_cast<int>(kBytesPerLine * 3 - 4), "");
    // A fault report has to be set before Open to hear of a failure here; Open returns true all
    // the same.
    Flush();
    m_start = std::chrono::steady_clock::now();
    return true;
}

double CWireLog::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
}

void CWireLog::Event(const std::string& text) {
    if (m_file == nullptr || m_failed) return;
    FlushReads();
    std::fprintf(m_file, "%9.3f  %s\n", Seconds(), text.c_str());
    Flush();
}

void CWireLog::Bytes(const char* direction, std::span<const std::uint8_t> bytes, DWORD speed, double at) {
    if (m_file == nullptr || m_failed || bytes.empty()) return;
    // 40 bytes make lines of 16, 16 and 8, and the first of them shows the count 40.
    for (size_t start = 0; start < bytes.size(); start += kBytesPerLine) {
        const std::span<const std::uint8_t> part = bytes.subspan(start, std::min(kBytesPerLine, bytes.size() - start));
        char hex[kBytesPerLine * 3 + 1] = {};
        char text[kBytesPerLine + 1] = {};
        for (size_t i = 0; i < part.size(); ++i) {
            // Each call writes three characters and a zero that the next one overwrites; the last
            // zero of a full line lands at index 48, the end of hex.
            std::snprintf(hex + 3 * i, 4, "%02X ", part[i]);
            text[i] = part[i] >= 0x20 && part[i] < 0x7F ? static_cast<char>(part[i]) : '.';
        }
        // The count is the whole transfer's on its first line, blank on the lines that go on.
        if (start == 0)
            std::fprintf(m_file, "%9.3f  %6u  %s %5zu  %-*s %s\n", at, speed, direction, bytes.size(),
                         static_cast<int>(kBytesPerLine * 3), hex, text);
        else
            std::fprintf(m_file, "%9.3f  %6u  %s %5s  %-*s %s\n", at, speed, direction, "",
                         static_cast<int>(kBytesPerLine * 3), hex, text);
    }
    Flush();
}

void CWireLog::OnOpen(const std::string& name, DWORD speed, DWORD error) {
    if (error != 0)
        Event("open " + name + ErrorSuffix(error));
    else
        Event("open " + name + " at " + std::to_string(speed) + " bit/s");
}

void CWireLog::OnWrite(std::span<const std::uint8_t> bytes, DWORD speed, DWORD error) {
    FlushReads();
    Bytes(">", bytes, speed, Seconds());
    if (error != 0) Event("write" + ErrorSuffix(error));
}

void CWireLog::OnRead(std::span<const std::uint8_t> bytes, DWORD speed) {
    const double now = Seconds();
    // The gap counts from the last read, not the first: bytes at 0, 4 and 8 ms share an entry, one
    // at 14 ms starts another.
    if (!m_reads.empty() && (speed != m_readsSpeed || now - m_lastReadAt > kReadGapSeconds)) FlushReads();
    if (m_reads.empty()) {
        m_readsAt = now;
        m_readsSpeed = speed;
    }
    m_reads.insert(m_reads.end(), bytes.begin(), bytes.end());
    m_lastReadAt = now;
}

void CWireLog::OnPurge(std::span<const std::uint8_t> discarded, DWORD speed, DWORD error) {
    FlushReads();
    Bytes("x", discarded, speed, Seconds());
    if (error != 0) Event("purge" + ErrorSuffix(error));
}

void CWireLog::OnSpeed(DWORD from, DWORD to, DWORD error) {
    Event("speed " + std::to_string(from) + " -> " + std::to_string(to) + " bit/s" + ErrorSuffix(error));
}

void CWireLog::OnClose(DWORD speed) { Event("close at " + std::to_string(speed) + " bit/s"); }
