#pragma once
#include <string>

#include "platform/Types.h"

// The system's text for an errno value; empty when the system has none.
std::string GetSystemErrorText(DWORD code);

struct LocalTime {
    unsigned hour;
    unsigned minute;
    unsigned second;
};
LocalTime GetLocalTimeOfDay();

// Kernel and distribution for the About box: "major.minor.patch" and PRETTY_NAME.
struct OsVersion {
    unsigned major = 0, minor = 0, patch = 0;
    std::string prettyName;
};
OsVersion GetOsVersion();
