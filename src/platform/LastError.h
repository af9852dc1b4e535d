#pragma once
#include "platform/Types.h"

// Per-thread last error, as operations that return BOOL leave their reason here.
DWORD GetLastError();
void SetLastError(DWORD code);
