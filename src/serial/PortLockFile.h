#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

// Other serial programs mark a port in use with a UUCP lock file, "LCK..ttyUSB0" in the lock
// folder, holding the owner's pid as ten ASCII characters and a newline. This program honours
// such marks and leaves its own, next to flock and TIOCEXCL, which those programs do not see.

struct PortHolder {
    pid_t pid = 0;
    std::string program;  // from /proc/PID/comm; empty when that cannot be read
};

// Where the marks are looked for, the first folder also where ours is made.
std::vector<std::string> DefaultLockFolders();

// "LCK..ttyUSB0" for /dev/ttyUSB0, "LCK..pts_3" for /dev/pts/3: the device's path below /dev
// with "/" made "_", as the other programs name it.
std::string LockFileName(const std::string& devicePath);

// The live process other than this one whose mark on the device stands in one of the folders.
// A mark whose process has ended is stale: it is removed where that is allowed, and ignored.
std::optional<PortHolder> FindPortHolder(const std::vector<std::string>& folders, const std::string& devicePath);

// This program's mark on a device, removed when released or destroyed.
class CPortLockFile {
public:
    CPortLockFile() = default;
    ~CPortLockFile() { Release(); }
    CPortLockFile(CPortLockFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    CPortLockFile& operator=(CPortLockFile&& other) noexcept;
    CPortLockFile(const CPortLockFile&) = delete;
    CPortLockFile& operator=(const CPortLockFile&) = delete;

    // Marks the device as this process's in the first folder that takes the mark; quietly no
    // mark where no folder is writable. 0, or EBUSY with the holder when another live process
    // has marked the device.
    DWORD Take(const std::vector<std::string>& folders, const std::string& devicePath, PortHolder& holder);
    void Release();
    // The mark's file; empty while there is none.
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
