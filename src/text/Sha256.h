#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// SHA-256 (FIPS 180-4), for the service history's record of which bytes a job read or wrote:
// the same digest sha256sum prints, so a record can be checked against a file by hand.
class CSha256 {
public:
    CSha256();
    void Add(std::span<const std::uint8_t> bytes);
    void Add(std::string_view text);
    // The digest of everything added, as 64 lower-case hexadecimal digits. The hash can take
    // no more bytes after it.
    std::string Finish();

private:
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_blockUsed = 0;
    std::uint64_t m_totalBytes = 0;
};

// The digest of `bytes` at once.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
