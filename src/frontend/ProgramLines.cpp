/*
 * Builds the program and operating system lines as plain text.
 */
#include "frontend/ProgramLines.h"

#include "files/ConfigurationFile.h"
#include "platform/SystemText.h"
#include "text/Format.h"
#include "text/StringTable.h"

std::string GetProgramRevisionLine() { return GetUtilityRevisionText(); }

std::string FormatOsVersionText(const OsVersion& version) {
    // The name is appended after formatting, so a percent sign in it stays plain text.
    return Format(IDS_OS_VERSION, version.major, version.minor, version.patch) + version.prettyName;
}

std::string GetOsVersionText() { return FormatOsVersionText(GetOsVersion()); }
