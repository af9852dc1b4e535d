/*
 * Opens a history file for positioned reads and walks its lines from the end towards the start, so
 * the newest lines come out without loading the whole file. CHistoryFileBytes owns the descriptor,
 * while CBackwardLines pulls blocks through IHistoryBytes and cuts them at line breaks. Its buffer
 * starts at file offset m_bufferStart; m_lineEnd is the exclusive end of the line being sought,
 * and nothing between m_searchedDown and m_lineEnd is a line break. Once m_done is set, Next
 * returns false for good.
 */
#include "app/HistoryLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "text/Format.h"

// A null result with an empty error means the file does not exist; with a text in error, opening
// it failed.
std::unique_ptr<CHistoryFileBytes> CHistoryFileBytes::Open(const std::string& path, std::string& error) {
    error.clear();
    // O_NONBLOCK keeps open from hanging on a FIFO without a writer, since the file type is only
    // checked afterwards, on the descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            error = Format("The service history \"%s\" could not be read: %s", path, std::strerror(errno));
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = Format("The service history \"%s\" could not be read: it is no regular file", path);
        return nullptr;
    }
    return std::unique_ptr<CHistoryFileBytes>(new CHistoryFileBytes(fd));
}

CHistoryFileBytes::~CHistoryFileBytes() { ::close(m_fd); }

std::uint64_t CHistoryFileBytes::Size() const {
    struct stat info {};
    return ::fstat(m_fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// May return fewer bytes than asked for, 0 at the end of the file and a negative value on error,
// so callers must loop.
std::int64_t CHistoryFileBytes::ReadAt(std::uint64_t offset, std::span<char> into) {
    for (;;) {
        const ssize_t n = ::pread(m_fd, into.data(), into.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

CBackwardLines::CBackwardLines(IHistoryBytes& bytes, std::uint64_t end, std::size_t block, std::size_t maxLine)
    : m_bytes(bytes),
      m_block(block),
      m_maxLine(maxLine),
      m_bufferStart(end),
      m_lineEnd(end),
      m_searchedDown(end),
      m_atEnd(true) {}

// Puts the block before m_bufferStart in front of the first keep bytes of the buffer, which are
// the unfinished line. On failure it sets m_done, and m_bufferStart stays unchanged.
bool CBackwardLines::ReadEarlierBlock(std::size_t keep) {
    // The comparison avoids unsigned wraparound: with a block of 4, offset 10 gives 6, and offset
    // 3 gives 0 with a count of 3.
    const std::uint64_t start = m_bufferStart > m_block ? m_bufferStart - m_block : 0;
    const auto count = static_cast<std::size_t>(m_bufferStart - start);
    // Checked before reading, so the total never passes the limit.
    if (m_bytesRead + count > m_readLimit) {
        m_limitReached = true;
        m_done = true;
        return false;
    }
    m_buffer.resize(count + keep);
    if (keep > 0) std::memmove(m_buffer.data() + count, m_buffer.data(), keep);
    for (std::size_t done = 0; done < count;) {
        const std::int64_t n = m_bytes.ReadAt(start + done, std::span<char>(m_buffer.data() + done, count - done));
        if (n <= 0) {  // a read error, or the file became shorter while it was read
            m_failed = true;
            m_done = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_bytesRead += count;
    m_bufferStart = start;
    return true;
}

// Skips empty lines. The text is a view into m_buffer, so it holds only until the next call.
bool CBackwardLines::Next(CHistoryLine& line) {
    while (!m_done) {
        const char* base = m_buffer.data();
        const auto searched = static_cast<std::size_t>(m_searchedDown - m_bufferStart);
        const void* found = searched > 0 ? ::memrchr(base, '\n', searched) : nullptr;
        std::uint64_t start = 0;
        if (found != nullptr) {
            start = m_bufferStart + static_cast<std::uint64_t>(static_cast<const char*>(found) - base) + 1;
        } else if (m_bufferStart > 0) {
            // Only newly read bytes need searching after this.
            m_searchedDown = m_bufferStart;
            const auto pending = static_cast<std::size_t>(m_lineEnd - m_bufferStart);
            if (pending <= m_maxLine) {
                if (!ReadEarlierBlock(pending)) return false;
                continue;
            }
            // Too long to be a record: look for its start without keeping its bytes.
            const std::uint64_t lineEnd = m_lineEnd;
            for (;;) {
                if (!ReadEarlierBlock(0)) return false;
                const void* lineBreak = ::memrchr(m_buffer.data(), '\n', m_buffer.size());
                if (lineBreak != nullptr || m_bufferStart == 0) {
                    const std::uint64_t at =
                        lineBreak != nullptr
                            ? m_bufferStart +
                                  static_cast<std::uint64_t>(static_cast<const char*>(lineBreak) - m_buffer.data())
                            : 0;
                    line = CHistoryLine{lineBreak != nullptr ? at + 1 : 0,
                                        lineEnd - (lineBreak != nullptr ? at + 1 : 0),
                                        {},
                                        true,
                                        m_atEnd};
                    m_atEnd = false;
                    // The line break itself becomes the exclusive end of the preceding line.
                    m_lineEnd = m_searchedDown = at;
                    m_done = lineBreak == nullptr;
                    return true;
                }
            }
        } else {
            m_done = true;  // the file's first line
        }
        const std::uint64_t end = m_lineEnd;
        const bool last = m_atEnd;
        m_atEnd = false;
        // With "ab\ncd\n", the first pass finds start 6 and end 6, skips that, and moves the end
        // to 5; the next yields "cd" at offset 3. m_atEnd is cleared by then, so last is true only
        // for a final line without a line break.
        if (start > 0) m_lineEnd = m_searchedDown = start - 1;
        if (end == start) continue;  // an empty line, or the line break that ends the file
        // Held whole only when short enough, whichever block it was found in.
        const bool tooLong = end - start > m_maxLine;
        line = CHistoryLine{
            start, end - start,
            tooLong ? std::string_view() : std::string_view(m_buffer.data() + (start - m_bufferStart), end - start),
            tooLong, last};
        return true;
    }
    return false;
}
