/*
 * Shows result codes as error boxes, adds lines to a log view and makes the time prefix for them.
 */
#include "text/Reporting.h"

#include "text/ErrorText.h"

int ShowErrorBox(HWND window, DWORD code, UINT captionId) {
    return MessageBox(window, GetErrorText(code), LoadString(captionId), MB_ICONERROR | MB_OK);
}

void AppendLogLine(ILogView& view, const std::string& line) {
    // Asked before the append, because the new text can move the end away from the scroll
    // position.
    const bool follow = view.IsAtBottom();
    if (!view.IsEmpty()) view.AppendText("\r\n");
    view.AppendText(line);
    if (follow) view.ScrollToBottom();
}

std::string FormatTimePrefix(const LocalTime& time) {
    return Format("%02u:%02u:%02u ", time.hour, time.minute, time.second);
}

std::string TimePrefixNow() { return FormatTimePrefix(GetLocalTimeOfDay()); }
