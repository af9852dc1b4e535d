/*
 * Turns the error code of a file probe into one usage message, worded differently for a folder,
 * for something else that is not a regular file, and for a file that cannot be read.
 */
#include "cli/FileArgument.h"

#include <cerrno>

#include "cli/Commands.h"
#include "cli/Output.h"
#include "files/FileBytes.h"
#include "text/ErrorText.h"
#include "text/Format.h"

std::optional<int> RefuseUnusableFile(const std::string& command, const std::string& path, const char* what,
                                      std::string* reason) {
    const DWORD code = CheckReadableFile(path);
    if (code == 0) return std::nullopt;
    const std::string text =
        code == ERROR_NOT_REGULAR_FILE || code == EISDIR
            ? Format("%s %s; give a %s", path, code == EISDIR ? "is a folder" : "is not a regular file", what)
            : Format("cannot read %s: %s; give an existing %s", path, GetErrorText(code), what);
    CliError("j3cli %s: %s\n", command.c_str(), text.c_str());
    // The caller's string is written only on a refusal; for a usable file it keeps its old
    // content.
    if (reason != nullptr) *reason = text;
    return kExitUsage;
}
