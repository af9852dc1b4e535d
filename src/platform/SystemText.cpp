/*
 * Asks the C library, the kernel and /etc/os-release for error texts, local time and version
 * details. Whatever cannot be read leaves an empty string or the default in OsVersion.
 */
#include "platform/SystemText.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

std::string GetSystemErrorText(DWORD code) {
    if (code == 0 || code > 4095) return {};
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    std::string result = text ? text : "";
    // The library makes up a text of this form for numbers it does not know; callers get an empty
    // string instead.
    if (result.rfind("Unknown error", 0) == 0) return {};
    return result;
}

LocalTime GetLocalTimeOfDay() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {static_cast<unsigned>(parts.tm_hour), static_cast<unsigned>(parts.tm_min),
            static_cast<unsigned>(parts.tm_sec)};
}

OsVersion GetOsVersion() {
    OsVersion v;
    utsname name{};
    if (uname(&name) == 0) {
        if (name.sysname[0] != '\0') v.kernel = name.sysname;
        // Parsing stops at the first mismatch: "6.8.0-45-generic" gives 6, 8 and 0, while "6.8"
        // leaves patch at 0.
        std::sscanf(name.release, "%u.%u.%u", &v.major, &v.minor, &v.patch);
    }
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // The prefix is 12 characters long, hence the substr below. There is no break, so a later
        // matching line replaces an earlier one.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\''))
            value = value.substr(1, value.size() - 2);
        v.prettyName = value;
    }
    return v;
}
