#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/Types.h"

// A whole regular file read into memory in one pass, with the SHA-256 of the bytes read. What
// a job checks, sends and records is what it read: a file replaced or rewritten on the disk
// while a load runs changes none of it (a mapping of the file would show a rewrite, and fault
// on a file cut shorter).
class CFileBytes {
public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // False with the system's error as last error: ERROR_NOT_REGULAR_FILE or EISDIR for what
    // is no regular file, EFBIG for a file of more than maxBytes (then nothing is kept). An
    // empty file opens with no bytes.
    bool Open(const std::string& path, std::size_t maxBytes = kNoLimit);
    std::span<const std::uint8_t> GetBytes() const { return m_bytes; }
    // 64 lower-case hexadecimal digits; empty until a file has been read.
    const std::string& GetSha256() const { return m_sha256; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::string m_sha256;
};

// 0 when path opens as CFileBytes opens it and is a regular file, else the code Open would
// fail with; nothing is read.
DWORD CheckReadableFile(const std::string& path);
