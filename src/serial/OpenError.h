#pragma once
#include <string>

#include "platform/Types.h"
#include "serial/PortLockFile.h"

// Who may use a port's device node, as the node says: what decides whether joining its group
// would let the user open it.
struct PortNodeAccess {
    bool known = false;  // false: the node could not be looked up
    unsigned mode = 0;   // the permission bits (0660, 0600, ...)
    unsigned uid = 0, gid = 0;
    std::string owner, group;  // the names; the number in text when the system has none
};

// Looks the port's device node up.
PortNodeAccess ReadPortNodeAccess(const std::string& port);

// What a failed open of a serial port means for the user and what to do about it, for the
// error code the port left (EACCES/EPERM not permitted, EBUSY in use, ENOENT no device, ...).
// A refusal is explained from the device node's owner, group and mode.
std::string DescribeOpenError(DWORD code, const std::string& port);
std::string DescribeOpenError(DWORD code, const std::string& port, const PortNodeAccess& node);

// 0 when `port` names a character device that exists, so it can be tried as a serial port;
// otherwise ERROR_BAD_PORT_NAME, the errno of looking it up (ENOENT: not there), or ENOTTY.
DWORD CheckPortDevice(const std::string& port);

// Who holds the device by a lock file: "/dev/ttyUSB0 is in use by minicom (process 4711). ...".
std::string DescribePortHolder(const std::string& devicePath, const PortHolder& holder);
