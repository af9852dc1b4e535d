/*
 * Routes each message box to the handler held in one atomic pointer, or to a temporary console box
 * when none is installed. The pointer is stored without ownership, so a handler has to outlive its
 * installation.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<IMessageBox*> g_handler{nullptr};
}

void SetMessageBoxHandler(IMessageBox* handler) { g_handler.store(handler); }
IMessageBox* GetMessageBoxHandler() { return g_handler.load(); }

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    // The pointer is loaded once, so the test and the call use the same handler even if another
    // thread swaps it.
    if (IMessageBox* handler = GetMessageBoxHandler()) return handler->Show(owner, text, caption, style);
    CConsoleMessageBox console;
    return console.Show(owner, text, caption, style);
}

bool MessageBoxesAnswerWithoutAsking() {
    const IMessageBox* handler = GetMessageBoxHandler();
    return handler == nullptr || handler->AnswersWithoutAsking();
}

void AnswerMessageBox(HWND owner, int answer) {
    if (IMessageBox* handler = GetMessageBoxHandler()) handler->Answer(owner, answer);
}

int CConsoleMessageBox::Show(HWND, const std::string& text, const std::string& caption, UINT style) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // Only the low four bits select the buttons: MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 is
    // 0x134, which masks to 4, MB_YESNO.
    switch (style & 0x0F) {
        case MB_YESNO:
            return m_answerYes ? IDYES : IDNO;
        case MB_OKCANCEL:
            return m_answerYes ? IDOK : IDCANCEL;
        default:
            return IDOK;
    }
}
