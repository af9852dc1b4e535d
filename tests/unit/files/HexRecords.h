/*
 * Builds Intel HEX text for tests, one record for each call, ready to be joined into a file. The
 * other record helpers go through HexRecord, which adds the checksum and the line end.
 */
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One Intel HEX record line with its checksum (or the checksum plus `checksumError`).
inline std::string HexRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                             std::uint8_t checksumError = 0) {
    // Starts with the count, both address bytes and the type; the data follows in the loop. At
    // most 255 data bytes fit the two-digit count.
    std::uint8_t sum = static_cast<std::uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
    std::string line = head;
    for (const std::uint8_t b : data) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", b);
        line += byte;
        sum = static_cast<std::uint8_t>(sum + b);
    }
    char checksum[8];
    // The cast cuts the negated sum to one byte: 01 40 00 00 01 adds up to 0x42 and gives BE.
    std::snprintf(checksum, sizeof checksum, "%02X\r\n", static_cast<std::uint8_t>(-sum + checksumError));
    return line + checksum;
}

inline std::string HexData(std::uint16_t address, const std::vector<std::uint8_t>& data) {
    return HexRecord(0, address, data);
}
inline std::string HexLinearBase(std::uint16_t upper) {
    return HexRecord(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}
inline std::string HexSegmentBase(std::uint16_t segment) {
    return HexRecord(2, 0, {static_cast<std::uint8_t>(segment >> 8), static_cast<std::uint8_t>(segment)});
}
inline const std::string HEX_EOF = ":00000001FF\r\n";

// Values wrap after 0xFF.
inline std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
}
