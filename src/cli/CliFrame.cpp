/*
 * Passes window messages to the router and the progress report, and status lines to the output.
 * OnMessage offers each message to the router first, and only one the router leaves can reach the
 * progress report. A task's end is kept as a flag and a result until ResetTask clears them.
 */
#include "cli/CliFrame.h"

#include "cli/Json.h"
#include "cli/Output.h"

std::string CCliFrame::ForTerminal(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

CCliFrame::CCliFrame(CModel& model) : m_model(model), m_router(model, *this) {
    // The commands connect once their options are checked, not when the Port setting changes.
    m_router.Attach(GetHwnd(), false);
    m_model.ProgressPosition.Subscribe(GetHwnd());
}

void CCliFrame::ResetTask() {
    m_taskFinished = false;
    m_taskResult = 0;
}

CCliFrame::~CCliFrame() {
    // The model is only referenced and may outlive the frame, so it must not keep this window's
    // handle.
    m_model.ProgressPosition.Unsubscribe(GetHwnd());
    m_router.Detach();
    m_model.SetWindow(0);
}

void CCliFrame::ShowStatusLine(const std::string& text) {
    if (text == m_lastStatus) return;
    m_lastStatus = text;
    const std::string line = ForTerminal(text);
    CliStatus(line);
    if (IsJsonStream()) EmitEvent("status", "\"text\":" + JsonString(line));
}

void CCliFrame::OnMachineFinished(DWORD result, const std::string&) {
    m_taskFinished = true;
    m_taskResult = result;
}

LRESULT CCliFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_router.OnMessage(msg, wParam, lParam)) return 0;
    if (msg == m_model.ProgressPosition.m_message)
        m_progress.OnProgress(m_model.ProgressPosition.m_value, m_model.ProgressRange.m_value, GetTickCount());
    return 0;
}
