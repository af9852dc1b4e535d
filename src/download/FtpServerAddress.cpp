#include "download/FtpServerAddress.h"

#include <cctype>

#include "model/RevisionedFileName.h"

namespace {

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsPathChar(char c) { return IsHostChar(c) || c == '_' || c == '~' || c == '/' || c == '%'; }

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string FtpServerAddress::Url() const {
    const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return "ftp://" + shownHost + ":" + std::to_string(port) + "/" + (path.empty() ? "" : path + "/");
}

bool ParseFtpServer(const std::string& text, FtpServerAddress& address) {
    std::string rest = Trim(text);
    if (StartsWithNoCase(rest, "ftp://")) {
        rest = rest.substr(6);
    } else if (rest.find("://") != std::string::npos) {
        return false;
    }
    const size_t slash = rest.find('/');
    const std::string authority = rest.substr(0, slash);
    std::string path = slash == std::string::npos ? "" : rest.substr(slash + 1);
    FtpServerAddress parsed;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        parsed.host = authority.substr(1, close - 1);
        for (const char c : parsed.host) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return false;
            portText = after.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        const size_t colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return false;
        }
        for (const char c : parsed.host) {
            if (!IsHostChar(c)) return false;
        }
    }
    if (parsed.host.empty()) return false;
    if (!portText.empty()) {
        if (portText.size() > 5) return false;
        unsigned port = 0;
        for (const char c : portText) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<unsigned>(c - '0');
        }
        if (port == 0 || port > 65535) return false;
        parsed.port = port;
    }
    for (const char c : path) {
        if (!IsPathChar(c)) return false;
    }
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    while (!path.empty() && path.back() == '/') path.pop_back();
    parsed.path = path;
    address = parsed;
    return true;
}
