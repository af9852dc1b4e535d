#include "frontend/ProgramLines.h"

#include "files/ConfigurationFile.h"
#include "model/Format.h"
#include "model/StringTable.h"
#include "platform/SystemText.h"

std::string GetProgramRevisionLine() { return GetUtilityRevisionText(); }

std::string GetOsVersionText() {
    const OsVersion os = GetOsVersion();
    return Format(IDS_OS_VERSION, os.major, os.minor, os.patch) + os.prettyName;
}
