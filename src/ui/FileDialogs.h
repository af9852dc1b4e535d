#pragma once
#include "frontend/FileDialogRequest.h"

class QWidget;

// Shows the system's file dialog for a request of the front-end layer, in the nearest existing
// folder of the one asked for (or of the request's fallback folder).
FileDialogAnswer AskFileDialog(QWidget* parent, const FileDialogRequest& request);

// Tests answer the file dialogs themselves; an empty function brings the real dialog back.
void SetFileDialogOverride(FileDialogFunction answer);
