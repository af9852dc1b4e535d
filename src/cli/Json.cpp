/*
 * Writes strings as JSON and picks single members back out of JSON text, without building a tree.
 * The two belong together: the lookup quotes its key with the writer and undoes the escapes the
 * writer produces.
 */
#include "cli/Json.h"

#include <cstdio>
#include <cstdlib>

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::optional<std::string> JsonMember(const std::string& object, const std::string& key) {
    // The colon must follow the key directly, so text with a space before it does not match. The
    // first match counts, at whatever depth it stands.
    const std::string quoted = JsonString(key) + ":";
    // Inside a string every quote is escaped, so a quoted key followed by ':' starts a member.
    size_t at = object.find(quoted);
    if (at == std::string::npos) return std::nullopt;
    at += quoted.size();
    if (at >= object.size()) return std::nullopt;
    if (object[at] != '"') {
        // Numbers, true, false and null come back as raw text: "result" in {"result":5,"x":1}
        // gives 5.
        const size_t end = object.find_first_of(",}]", at);
        return object.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    std::string text;
    for (size_t i = at + 1; i < object.size(); ++i) {
        const char c = object[i];
        if (c == '"') return text;
        if (c != '\\' || i + 1 >= object.size()) {
            text += c;
            continue;
        }
        const char e = object[++i];
        switch (e) {
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'u':
                if (i + 4 < object.size()) {
                    text += static_cast<char>(std::strtol(object.substr(i + 1, 4).c_str(), nullptr, 16) & 0xFF);
                    i += 4;
                }
                break;
            default:
                text += e;
        }
    }
    // The closing quote never came, so the partial text is discarded.
    return std::nullopt;
}
