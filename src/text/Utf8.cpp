/*
 * Checks UTF-8 sequence by sequence and makes outside text fit to show. IsValidUtf8 and
 * PrintableName both advance by the length Utf8SequenceLength returns; on 0 the first gives up and
 * the second steps one byte, since adding 0 would loop forever.
 */
#include "text/Utf8.h"

#include "text/Format.h"

std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    char32_t point = 0;
    // The smallest code point that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and
    // is refused as overlong.
    char32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // `at` is known to lie inside the text, so the subtraction cannot wrap.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3F);
    }
    if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool IsUtf8Control(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    // U+0080 to U+009F: C2 80 to C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

std::string PrintableName(const std::string& name) {
    std::string shown;
    for (size_t at = 0; at < name.size();) {
        const size_t length = Utf8SequenceLength(name, at);
        // A two-byte control such as C2 85 comes out as \xC2\x85: after the first step, 85 stands
        // alone as a stray continuation byte.
        if (length == 0 || IsUtf8Control(name, at, length)) {
            // One byte at a time: a broken sequence may be followed by good text.
            shown += Format("\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(name[at])));
            ++at;
            continue;
        }
        shown.append(name, at, length);
        at += length;
    }
    return shown;
}
