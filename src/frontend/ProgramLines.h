#pragma once
#include <string>

#include "platform/SystemText.h"

// The first lines of the Firmware page's log and of every loader dialog: the program's name
// and revision ("J3 Utility Revision 1.0.0.0") and the operating system ("OS Version 6.1 Build 0
// Debian GNU/Linux 12 (bookworm)").
std::string GetProgramRevisionLine();
// String 318 with the kernel's major, minor and patch numbers, then the distribution's name.
std::string FormatOsVersionText(const OsVersion& version);
std::string GetOsVersionText();
