#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a history file, read at an offset. An interface so that what a search reads can
// be counted and limited.
class IHistoryBytes {
public:
    virtual ~IHistoryBytes() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to into.size() bytes from `offset`; the count read (0 at the end), or -1 when the read failed.
    virtual std::int64_t ReadAt(std::uint64_t offset, std::span<char> into) = 0;
};

// A regular file read with pread: nothing of it is mapped, so a large history costs no memory
// beyond the blocks being read.
class CHistoryFileBytes final : public IHistoryBytes {
public:
    // Null with `error` set when the file cannot be opened or is no regular file (a device or a
    // pipe named as the history would be read without end); a missing file gives null and no error.
    static std::unique_ptr<CHistoryFileBytes> Open(const std::string& path, std::string& error);
    ~CHistoryFileBytes() override;
    CHistoryFileBytes(const CHistoryFileBytes&) = delete;
    CHistoryFileBytes& operator=(const CHistoryFileBytes&) = delete;

    std::uint64_t Size() const override;
    std::int64_t ReadAt(std::uint64_t offset, std::span<char> into) override;

private:
    explicit CHistoryFileBytes(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// One line as CBackwardLines gives it.
struct CHistoryLine {
    std::uint64_t offset = 0;  // of its first byte
    std::uint64_t length = 0;  // without the line break
    std::string_view text;     // valid until the next call; empty for a line too long to hold
    bool tooLong = false;      // longer than the reader holds: no record, passed over unread
    bool last = false;         // no line break follows it (the file's end): perhaps a record being written
};

// The lines of the first `end` bytes, last line first, read a block at a time from the end. A
// run of more than `maxLine` bytes without a line break is no record: it is passed over as one
// line without being held, so memory stays at a block and a line, and every byte is looked at
// once, whatever the file holds (a tail of NUL bytes made the search quadratic).
class CBackwardLines {
public:
    static constexpr std::size_t kBlock = 256 * 1024;
    static constexpr std::size_t kMaxLine = 1024 * 1024;

    CBackwardLines(IHistoryBytes& bytes, std::uint64_t end, std::size_t block = kBlock, std::size_t maxLine = kMaxLine);

    // The next line towards the file's start; false at the start, or when a read failed (Failed()).
    bool Next(CHistoryLine& line);
    bool Failed() const { return m_failed; }
    // Reads no more than `bytes` in all: the lines end there as at the file's start (LimitReached()).
    void SetReadLimit(std::uint64_t bytes) { m_readLimit = bytes; }
    bool LimitReached() const { return m_limitReached; }
    // How many bytes were read so far.
    std::uint64_t BytesRead() const { return m_bytesRead; }

private:
    bool ReadEarlierBlock(std::size_t keep);

    IHistoryBytes& m_bytes;
    std::size_t m_block;
    std::size_t m_maxLine;
    std::vector<char> m_buffer;    // the bytes from m_bufferStart on
    std::uint64_t m_bufferStart;   // file offset of m_buffer[0]
    std::uint64_t m_lineEnd;       // where the next line ends (its line break, or the end)
    std::uint64_t m_searchedDown;  // [m_searchedDown, m_lineEnd) is known to hold no line break
    std::uint64_t m_bytesRead = 0;
    std::uint64_t m_readLimit = UINT64_MAX;
    bool m_limitReached = false;
    bool m_atEnd;  // the next line is the file's last one
    bool m_done = false;
    bool m_failed = false;
};
