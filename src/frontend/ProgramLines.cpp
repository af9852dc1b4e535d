#include "frontend/ProgramLines.h"

#include "files/ConfigurationFile.h"
#include "platform/SystemText.h"
#include "text/Format.h"
#include "text/StringTable.h"

std::string GetProgramRevisionLine() { return GetUtilityRevisionText(); }

std::string FormatOsVersionText(const OsVersion& version) {
    // As the system names itself ("uname -sr" and os-release), not in another system's words.
    std::string text = Format(IDS_OS_VERSION, version.kernel, version.major, version.minor, version.patch);
    if (!version.prettyName.empty()) text += ", " + version.prettyName;
    return text;
}

std::string GetOsVersionText() { return FormatOsVersionText(GetOsVersion()); }
