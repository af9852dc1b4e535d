/*
 * Walks the text as unsigned bytes, so 0x0D becomes \x0D and 0xE9 becomes \xE9.
 */
#include "engine/TraceText.h"

std::string EscapeForTrace(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 32 || c > 126) {
            out += "\\x";
            AppendHexByte(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
