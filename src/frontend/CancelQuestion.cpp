#include "frontend/CancelQuestion.h"

#include "platform/MessageBox.h"
#include "text/StringTable.h"

bool CCancelQuestion::Ask(HWND owner, const std::string& text) {
    if (m_answeredForExit) return true;
    m_open = true;
    const int answer =
        MessageBox(owner, text, LoadString(IDS_CRITICAL_OPERATION), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    m_open = false;
    // Whatever the box gave back, a signal that came while it was open answered it.
    return answer == IDYES || m_answeredForExit;
}

bool CCancelQuestion::AnswerForExit(HWND owner) {
    m_answeredForExit = true;
    if (!m_open) return false;
    AnswerMessageBox(owner, IDYES);
    return true;
}
