#pragma once
#include <string>

#include "platform/SystemText.h"

// String 318 with the kernel's major, minor and patch numbers, then the distribution's name:
// "OS Version 6.1 Build 0 Debian GNU/Linux 12 (bookworm)".
std::string FormatOsVersionText(const OsVersion& version);
std::string GetOsVersionText();
