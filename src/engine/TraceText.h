#pragma once
#include <string>

#include "text/Hex.h"

// Response text for trace lines: bytes outside 32..126 as \xHH (upper-case hex).
std::string EscapeForTrace(const std::string& text);
