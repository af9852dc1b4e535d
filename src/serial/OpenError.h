#pragma once
#include <string>

#include "platform/Types.h"
#include "serial/PortLockFile.h"

// What a failed open of a serial port means for the user and what to do about it, for the
// error code the port left (EACCES/EPERM not permitted, EBUSY in use, ENOENT no device, ...).
std::string DescribeOpenError(DWORD code, const std::string& port);

// Who holds the device by a lock file: "/dev/ttyUSB0 is in use by minicom (process 4711). ...".
std::string DescribePortHolder(const std::string& devicePath, const PortHolder& holder);
