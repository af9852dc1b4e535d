#pragma once
#include <vector>

#include "platform/MessageBox.h"

class QMessageBox;
class QWidget;

// Message boxes as QMessageBox: the style's icon (error, question, warning, information) and
// buttons (OK, OK/Cancel, Yes/No, Yes/No/Cancel), MB_DEFBUTTON2 making the second button the
// default, the caption as the window title. Modal to the owner's window; with no owner window
// known, to the active window. Escape answers Cancel or No.
class CQtMessageBox final : public IMessageBox {
public:
    int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) override;
    // Presses the box's button of that answer (Escape when it has none).
    void Answer(HWND owner, int answer) override;

private:
    struct OpenBox {
        HWND owner;
        QMessageBox* box;
        UINT style;
    };
    std::vector<OpenBox> m_open;  // innermost last: boxes nest
};

// The widget whose CWindow has this handle (a page, the main frame), or null.
QWidget* FindWidgetOfWindow(HWND hWnd);
