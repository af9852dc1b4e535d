#pragma once
#include <cstdint>
#include <span>
#include <string>

// Response text for trace lines: bytes outside 32..126 as \xHH (upper-case hex).
std::string EscapeForTrace(const std::string& text);
// Upper-case hexadecimal, two digits per byte, high half first.
std::string HexBytes(std::span<const std::uint8_t> bytes);
