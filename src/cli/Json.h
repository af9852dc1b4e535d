#pragma once
#include <optional>
#include <string>

// A JSON string literal for text, with the escapes JSON requires.
std::string JsonString(const std::string& text);

// The value of a member of a flat JSON object as j3cli writes them: a string's text without its
// escapes, or a number, true, false or null as written; none when the member is not there.
std::optional<std::string> JsonMember(const std::string& object, const std::string& key);
