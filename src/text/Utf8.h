#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts at `at` (1 to 4), or 0 when the bytes
// there are none: a stray continuation byte, an overlong form, a surrogate, a code point beyond
// U+10FFFF or a sequence cut short.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at);
bool IsValidUtf8(std::string_view text);
// True for a C0 or C1 control character or DEL in a well-formed sequence of length `length`.
bool IsUtf8Control(std::string_view text, std::size_t at, std::size_t length);
// A text from outside (a server's file name, a field of a record) as it can be shown on a
// terminal or in a window: control characters and bytes that are no UTF-8 written as \xNN, so
// none of them reaches the terminal as a command.
std::string PrintableName(const std::string& name);
