/*
 * Finds the user's folders from environment variables, falling back to the home directory or /tmp,
 * and creates directory chains. The lookups only build paths and do not check that the folder
 * exists. Without a home directory, the lookups that depend on it return an empty string.
 * CreateDirectories reports failure through SetLastError.
 */
#include "platform/UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/LastError.h"

namespace {

// Stops at one character so that "/" survives.
std::string StripSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Home() {
    if (const char* home = std::getenv("HOME"); home && *home) return StripSlashes(home);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return StripSlashes(pw->pw_dir);
    return {};
}

std::string ConfigHome() {
    // A relative value is ignored, as it would depend on the current directory.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/') return StripSlashes(c);
    const std::string home = Home();
    return home.empty() ? home : home + "/.config";
}

// user-dirs.dirs lines look like XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDir(const char* key, const char* fallback) {
    if (const char* env = std::getenv(key); env && *env == '/') return StripSlashes(env);
    const std::string home = Home();
    if (home.empty()) return {};
    std::ifstream dirs(ConfigHome() + "/user-dirs.dirs");
    std::string line;
    const std::string prefix = std::string(key) + "=\"";
    while (std::getline(dirs, line)) {
        // The prefix test comes first and guarantees a non-empty line, which back() needs.
        if (line.rfind(prefix, 0) != 0 || line.back() != '"') continue;
        std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        // With home /home/u, "$HOME/Documents" drops its first five characters and becomes
        // /home/u/Documents. A value that is still not absolute is skipped, and the search goes
        // on.
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (!value.empty() && value.front() == '/') return StripSlashes(value);
    }
    return home + "/" + fallback;
}

}  // namespace

std::string GetDataHomeFolder() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return StripSlashes(d);
    const std::string home = Home();
    return home.empty() ? home : home + "/.local/share";
}

std::string GetDocumentsFolder() { return UserDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string GetPicturesFolder() { return UserDir("XDG_PICTURES_DIR", "Pictures"); }

std::string GetRuntimeFolder() {
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r == '/') return StripSlashes(r);
    return "/tmp";
}

bool IsDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
    const std::string folder = StripSlashes(path);
    if (folder.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    // Each level from the first below the root down to the whole path; the root is present.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        // For "/a/b" the parts are "/a" and then, once find returns npos, the whole "/a/b".
        const std::string part = folder.substr(0, end);
        if (!part.empty() && part != "/" && !IsDirectory(part)) {
            // EEXIST is tolerated because another process may create the folder between the check
            // and mkdir. It also arises when a file has that name, which the check after the loop
            // catches for the last level.
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                SetLastError(static_cast<DWORD>(errno));
                return false;
            }
        }
        if (end == std::string::npos) break;
    }
    if (!IsDirectory(folder)) {
        SetLastError(ENOTDIR);
        return false;
    }
    return true;
}
