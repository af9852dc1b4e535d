/*
 * Translates between device nodes and their lasting link names by comparing resolved paths in one
 * direction and probing folders in the other.
 */
#include "serial/StablePortName.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string GetStablePortName(const std::string& device, const std::string& byIdFolder) {
    std::error_code ec;
    const fs::path target = fs::canonical(device, ec);
    if (ec) return {};
    for (fs::directory_iterator it(byIdFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code linkError;
        if (!it->is_symlink(linkError)) continue;
        if (fs::canonical(it->path(), linkError) == target && !linkError) return it->path().string();
    }
    return {};
}

std::string ResolveStablePortName(const std::string& name, const std::string& byIdFolder) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return name;
    std::error_code ec;
    // A node in /dev wins over a link of the same name.
    if (fs::exists(fs::path("/dev") / name, ec)) return name;
    const fs::path stable = fs::path(byIdFolder) / name;
    // Tests the link itself, so one whose target is missing still yields its path.
    if (fs::is_symlink(stable, ec)) return stable.string();
    return name;
}
