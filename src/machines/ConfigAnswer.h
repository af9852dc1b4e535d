#pragma once
#include <string_view>

// A unit whose text terminal is on (as it is again after a reset) may send a status line just
// before its answer to a memory command. Answers hold no line end, so what follows the last
// one is the answer; a response without a line end is taken whole.
inline std::string_view AnswerAfterTextLines(std::string_view response) {
    const size_t lineEnd = response.rfind('\n');
    return lineEnd == std::string_view::npos ? response : response.substr(lineEnd + 1);
}
