#pragma once
#include "platform/Types.h"

// Waits, after a write that found the line full, until fd takes bytes again: 0 then. The limit
// counts from this call, the last progress, so a slow line is not cut off, only one that
// stopped moving: ERROR_TIMEOUT after timeoutMs without room; EIO when the far end hung up
// (the caller notes its device gone); else the errno of poll.
DWORD WaitWritable(int fd, DWORD timeoutMs);
