#pragma once
#include <string>

// A JSON string literal for text, with the escapes JSON requires.
std::string JsonString(const std::string& text);
