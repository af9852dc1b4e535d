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

// Kernel and distribution for the About box: the kernel's name ("Linux"), its release as
// "major.minor.patch", and the distribution's PRETTY_NAME.
struct OsVersion {
    std::string kernel = "Linux";
    unsigned major = 0, minor = 0, patch = 0;
    std::string prettyName;
};
OsVersion GetOsVersion();
