#pragma once
#include <cstdint>
#include <span>

// Every one-byte checksum of the unit's blocks, commands and the Intel HEX records: the two's
// complement of the byte sum, so the covered bytes and the checksum sum to 0 modulo 256.
constexpr std::uint8_t ChecksumOfSum(unsigned sum) { return static_cast<std::uint8_t>(0x100 - (sum & 0xFF)); }

constexpr std::uint8_t BlockChecksum(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return ChecksumOfSum(sum);
}

// The bytes, their checksum included, sum to 0 modulo 256.
constexpr bool ChecksumHolds(unsigned sumWithChecksum) { return (sumWithChecksum & 0xFF) == 0; }
