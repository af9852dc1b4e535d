#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal as the unit and the program's files use it: written in upper case, two digits
// per byte, high half first; read in either case.

// 0 to 15, or -1 for a character that is no hexadecimal digit.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case digit of the low four bits of `value`.
constexpr char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0x0F]; }

// The byte written as the two digits at text[at]; false when they are not both there.
constexpr bool ReadHexByte(std::string_view text, std::size_t at, std::uint8_t& value) {
    if (at >= text.size() || text.size() - at < 2) return false;
    const int high = HexDigitValue(text[at]), low = HexDigitValue(text[at + 1]);
    if (high < 0 || low < 0) return false;
    value = static_cast<std::uint8_t>(high << 4 | low);
    return true;
}

// Every character is a hexadecimal digit (true for an empty text).
constexpr bool IsHexText(std::string_view text) {
    for (char c : text)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

inline void AppendHexByte(std::string& out, std::uint8_t byte) {
    out.push_back(HexDigit(byte >> 4));
    out.push_back(HexDigit(byte));
}

inline std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) AppendHexByte(out, b);
    return out;
}

// ASCII case folding for the protocol's letters; other bytes stay as they are.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
