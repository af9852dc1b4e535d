#include "serial/NetworkPortName.h"

#include <strings.h>

#include <cctype>

#include "text/ErrorText.h"

namespace {

constexpr char kScheme[] = "rfc2217://";
// sizeof counts the terminating null too: 11 - 1 = 10 characters.
constexpr size_t kSchemeLength = sizeof kScheme - 1;

DWORD Refuse(std::string& reason, std::string text) {
    reason = std::move(text);
    return ERROR_BAD_PORT_NAME;
}

}  // namespace

std::string NetworkPortName::Server() const {
    // Only an IPv6 address holds a colon; without brackets, "::1" and port 4001 would run together
    // as "::1:4001".
    const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
    return shown + ":" + std::to_string(port);
}

bool IsNetworkPortName(const std::string& name) {
    return name.size() >= kSchemeLength && ::strncasecmp(name.c_str(), kScheme, kSchemeLength) == 0;
}

DWORD ParseNetworkPortName(const std::string& name, NetworkPortName& parts, std::string& reason) {
    parts = {};
    reason.clear();
    if (!IsNetworkPortName(name)) return Refuse(reason, "A serial server's name starts with rfc2217://");
    const std::string rest = name.substr(kSchemeLength);
    std::string host;
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return Refuse(reason, "The IPv6 address has no closing \"]\"");
        // For "[::1]:4001" the bracket closes at 4, so the host is the 3 characters "::1" and
        // ":4001" is left for the port.
        host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (after.empty()) return Refuse(reason, "No TCP port is named: a serial server is rfc2217://[address]:port");
        if (after.front() != ':')
            return Refuse(
                reason, "A \":\" and the TCP port must follow the \"]\": a serial server is rfc2217://[address]:port");
        portText = after.substr(1);
    } else {
        // Splitting at the last colon turns "::1:4001" into host "::1" and port "4001". The colon
        // left in the host then shows an address without brackets.
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos)
            return Refuse(reason, "No TCP port is named: a serial server is rfc2217://host:port");
        host = rest.substr(0, colon);
        portText = rest.substr(colon + 1);
        if (host.find(':') != std::string::npos)
            return Refuse(reason, "An IPv6 address is written in brackets: rfc2217://[address]:port");
    }
    if (host.empty()) return Refuse(reason, "No host is named: a serial server is rfc2217://host:port");
    for (const char c : host) {
        // The cast matters: isspace is undefined for a negative char, such as a UTF-8 byte where
        // char is signed.
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/' || c == '[' || c == ']' || c == '@')
            return Refuse(reason, "The host \"" + host + "\" holds a character no host name has");
    }
    if (portText.empty()) return Refuse(reason, "No TCP port is named: a serial server is rfc2217://host:port");
    unsigned long port = 0;
    for (const char c : portText) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return Refuse(reason, "The TCP port \"" + portText + "\" is not a number from 1 to 65535");
        port = port * 10 + static_cast<unsigned long>(c - '0');
        // Stops a long row of digits before it can overflow: "700000" ends at 70000, its fifth
        // digit, and is refused as out of range below.
        if (port > 65535) break;
    }
    if (port < 1 || port > 65535)
        return Refuse(reason, "The TCP port " + portText + " is out of range: a port is a number from 1 to 65535");
    parts.host = host;
    parts.port = static_cast<std::uint16_t>(port);
    return 0;
}

std::string DescribeBadPortName(const std::string& name) {
    NetworkPortName parts;
    std::string reason;
    if (IsNetworkPortName(name) && ParseNetworkPortName(name, parts, reason) != 0) return reason;
    return GetErrorText(ERROR_BAD_PORT_NAME);
}

std::string DescribePortLoss(const std::string& port) {
    NetworkPortName parts;
    std::string reason;
    // The parser serves as the test here, so a malformed rfc2217 name gets the text for a lost
    // cable.
    if (ParseNetworkPortName(port, parts, reason) == 0)
        return "the serial server " + parts.Server() + " closed the connection";
    return port.empty() ? std::string("the unit or its cable was lost") : "the unit or its cable was lost on " + port;
}
