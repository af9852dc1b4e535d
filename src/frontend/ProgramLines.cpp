#include "frontend/ProgramLines.h"

#include "files/ConfigurationFile.h"
#include "model/Format.h"
#include "model/StringTable.h"
#include "platform/SystemText.h"

std::string GetProgramRevisionLine() { return GetUtilityRevisionText(); }

std::string FormatOsVersionText(const OsVersion& version) {
    return Format(IDS_OS_VERSION, version.major, version.minor, version.patch) + version.prettyName;
}

std::string GetOsVersionText() { return FormatOsVersionText(GetOsVersion()); }
