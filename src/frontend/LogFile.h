#pragma once
#include <string>

#include "frontend/FileDialogRequest.h"
#include "platform/Types.h"

// "Save Log..." of a log's context menu, without widgets.

// The save dialog for a log: a text file named "<baseName>.txt", in the documents folder.
FileDialogRequest GetLogSaveRequest(const std::string& baseName);

// Asks for a file and writes `text` (lines ending in "\n") to it as a new file renamed over the
// chosen one, so a failed write leaves an older file whole. The file reports its own failure
// (status line and error box, naming the file); a saved log is told as a status line to the
// owner's top-level window. TRUE when written; FALSE when cancelled or failed.
BOOL SaveLogText(HWND owner, const std::string& baseName, const std::string& text, const FileDialogFunction& askFile);
