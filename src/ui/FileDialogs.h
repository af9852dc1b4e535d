#pragma once
#include "frontend/FileDialogRequest.h"

class QWidget;

// The file dialogs a window opens: the system's, or a stand-in given to the window (tests, the
// screenshots). Every request starts in the nearest existing folder of the one asked for (or of
// its fallback folder), whoever answers it.
class IFileDialogs {
public:
    virtual ~IFileDialogs() = default;
    FileDialogAnswer Ask(QWidget* parent, const FileDialogRequest& request) {
        return Show(parent, StartInExistingFolder(request));
    }

protected:
    virtual FileDialogAnswer Show(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The system's file dialog.
IFileDialogs& SystemFileDialogs();
// The dialogs given to a window, or the system's when it was given none.
inline IFileDialogs& FileDialogsOr(IFileDialogs* given) { return given != nullptr ? *given : SystemFileDialogs(); }
