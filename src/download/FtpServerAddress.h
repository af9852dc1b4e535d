#pragma once
#include <string>

// The server setting: a host name, "host:port", or "ftp://host[:port][/path]"; the firmware
// directory is looked for below path.
struct FtpServerAddress {
    std::string host;
    unsigned port = 21;
    std::string path;  // without leading or trailing "/"; may be empty

    std::string Url() const;  // "ftp://host:port/path/"
};

// False for anything but a plain anonymous FTP address (other schemes, user names, queries,
// spaces or control characters, a port outside 1-65535); `address` is then left as it was.
bool ParseFtpServer(const std::string& text, FtpServerAddress& address);
