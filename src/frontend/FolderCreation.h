#pragma once
#include <string>

#include "platform/Types.h"
#include "platform/Window.h"

// Offers to create a missing folder until it exists (TRUE) or the user declines (FALSE,
// ERROR_CANCELLED). A failed creation is asked about again with its reason, a few times; boxes
// that answer without asking are not asked again. FALSE then carries the failure's code as last
// error, for the caller to tell.
BOOL EnsureFolderExists(HWND window, const std::string& path);
