#pragma once
#include <optional>
#include <string>

// A file named on the command line that cannot be the file at all (missing, a folder, a FIFO or
// a device) is a usage error, the same for every command: said on one line with what to give,
// and kExitUsage. nullopt when the file can be opened as the job would open it. The probe opens
// it as the job does: a FIFO or a device fails at once instead of blocking. reason, when given,
// gets what was said, without the command's name.
std::optional<int> RefuseUnusableFile(const std::string& command, const std::string& path, const char* what,
                                      std::string* reason = nullptr);
