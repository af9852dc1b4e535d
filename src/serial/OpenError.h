#pragma once
#include <string>

#include "platform/Types.h"

// What a failed open of a serial port means for the user and what to do about it, for the
// error code the port left (EACCES/EPERM not permitted, EBUSY in use, ENOENT no device, ...).
std::string DescribeOpenError(DWORD code, const std::string& port);
