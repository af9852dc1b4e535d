/*
 * Takes a path apart in steps: the name part, from it the title or extension, and from the title
 * its last run of digits, which yields both revision and prefix. For "fw/MCU2_0123.bin" the title
 * is "MCU2_0123", the revision 123 and the prefix "MCU2_". The returned views point into the
 * caller's text and are valid only while it lives.
 */
#include "model/RevisionedFileName.h"

#include "text/Utf8.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Changes ASCII letters only; the bytes of longer UTF-8 sequences stay as they are, so accented
// letters match only in the same case.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Start of the title's last run of digits, and its end; npos when it has none.
std::pair<std::size_t, std::size_t> LastDigitRun(std::string_view title) {
    // Scans backwards, first over what follows the digits, then over the digits: "ab12c" gives end
    // 4 and start 2.
    std::size_t end = title.size();
    while (end > 0 && !IsDigit(title[end - 1])) --end;
    if (end == 0) return {std::string_view::npos, std::string_view::npos};
    std::size_t start = end;
    while (start > 0 && IsDigit(title[start - 1])) --start;
    return {start, end};
}

}  // namespace

std::string_view GetNamePart(std::string_view path) {
    const std::size_t sep = path.find_last_of("\\/:");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view GetTitle(std::string_view path) {
    const std::string_view name = GetNamePart(path);
    // Searching the name part keeps a dot in a folder name out of it: "fw.1/boot" has the title
    // "boot".
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

std::string_view GetExtension(std::string_view path) {
    const std::string_view name = GetNamePart(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

WORD GetRevision(std::string_view path) {
    const std::string_view title = GetTitle(path);
    const auto [start, end] = LastDigitRun(title);
    if (start == std::string_view::npos) return 0;
    // Modulo 2^16 digit by digit, which is the value truncated to 16 bits however long the run.
    unsigned value = 0;
    // Masking at each step also keeps the product from overflowing: "65537" ends as 1.
    for (std::size_t i = start; i < end; ++i) value = (value * 10 + static_cast<unsigned>(title[i] - '0')) & 0xFFFF;
    return static_cast<WORD>(value);
}

std::string_view GetPrefix(std::string_view path) {
    const std::string_view title = GetTitle(path);
    const std::size_t start = LastDigitRun(title).first;
    return start == std::string_view::npos ? title : title.substr(0, start);
}

CRevisionedFileName MakeRevisionedFileName(std::string path) {
    // Must be read before path is moved from in the return.
    const WORD revision = GetRevision(path);
    return {std::move(path), revision};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Bytes that are no UTF-8 could not be shown, reported or written as the name they are.
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, at);
        // A length of 0 has to end the loop here, since at would never advance.
        if (length == 0 || IsUtf8Control(name, at, length)) return false;
        // The first byte is enough: these separators are ASCII, and longer UTF-8 sequences contain
        // no ASCII bytes.
        const char c = name[at];
        if (c == '/' || c == '\\' || c == ':') return false;
        at += length;
    }
    return true;
}
