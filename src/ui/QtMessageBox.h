#pragma once
#include "platform/MessageBox.h"

class QWidget;

// Message boxes as QMessageBox: the style's icon (error, question, warning, information) and
// buttons (OK, OK/Cancel, Yes/No, Yes/No/Cancel), MB_DEFBUTTON2 making the second button the
// default, the caption as the window title. Modal to the owner's window; with no owner window
// known, to the active window. Escape answers Cancel or No.
class CQtMessageBox final : public IMessageBox {
public:
    int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) override;
};

// The widget whose CWindow has this handle (a page, the main frame), or null.
QWidget* FindWidgetOfWindow(HWND hWnd);
