#pragma once
#include <string>

#include "platform/SystemText.h"

// The first lines of the Firmware page's log and of every loader dialog: the program's name
// and revision ("J3 Utility Revision 1.0.0.0") and the operating system ("Linux 6.1.0, Debian GNU/Linux 12
// (bookworm)").
std::string GetProgramRevisionLine();
// String 318 with the kernel's name and its major, minor and patch numbers, then a comma and the
// distribution's name when there is one.
std::string FormatOsVersionText(const OsVersion& version);
std::string GetOsVersionText();
