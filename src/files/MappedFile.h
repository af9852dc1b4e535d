#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/Types.h"

// A whole file mapped read-only for one pass over its bytes; unmapped and closed on destruction.
class CMappedFile {
public:
    CMappedFile() = default;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    ~CMappedFile();

    // False with the system's error as last error. An empty file opens with no bytes.
    bool Open(const std::string& path);
    std::span<const std::uint8_t> GetBytes() const { return {m_view, m_size}; }

private:
    void Close();

    int m_fd = -1;
    const std::uint8_t* m_view = nullptr;
    std::size_t m_size = 0;
};
