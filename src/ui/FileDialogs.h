#pragma once
#include "frontend/FileDialogRequest.h"

class QWidget;

// Shows the system's file dialog for a request of the front-end layer. A save or open dialog
// whose initial folder does not exist answers InvalidFolder without being shown, so the caller
// can fall back to its default folder.
FileDialogAnswer AskFileDialog(QWidget* parent, const FileDialogRequest& request);

// Tests answer the file dialogs themselves; an empty function brings the real dialog back.
void SetFileDialogOverride(FileDialogFunction answer);
