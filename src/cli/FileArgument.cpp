#include "cli/FileArgument.h"

#include <cerrno>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "files/FileBytes.h"
#include "text/ErrorText.h"

std::optional<int> RefuseUnusableFile(const std::string& command, const std::string& path, const char* what) {
    const DWORD code = CheckReadableFile(path);
    if (code == 0) return std::nullopt;
    if (code == ERROR_NOT_REGULAR_FILE || code == EISDIR)
        CliError("j3cli %s: %s %s; give a %s\n", command.c_str(), path.c_str(),
                 code == EISDIR ? "is a folder" : "is not a regular file", what);
    else
        CliError("j3cli %s: cannot read %s: %s; give an existing %s\n", command.c_str(), path.c_str(),
                 GetErrorText(code).c_str(), what);
    return kExitUsage;
}
