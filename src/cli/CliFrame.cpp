#include "cli/CliFrame.h"

#include "cli/Json.h"
#include "cli/Output.h"
#include "text/StringTable.h"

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
    m_taskRunning = true;
    m_taskFinished = false;
}

CCliFrame::~CCliFrame() {
    // The model is only referenced and may outlive the frame, so it must not keep this window's
    // handle.
    m_model.ProgressPosition.Unsubscribe(GetHwnd());
    m_router.Detach();
    m_model.SetWindow(0);
}

void CCliFrame::ShowStatusLine(const std::string& text) {
    m_lastStatus = text;
    // Until a port is open the status tells that it is closed, or that it could not be opened,
    // which the command reports itself; only --verbose shows the steps before.
    m_portWasOpen = m_portWasOpen || m_model.PortOpen.Get();
    const bool beforeOpen =
        !m_portWasOpen && (m_model.VerboseLogging.Get() == 0 || text == LoadString(IDS_PORT_CLOSED));
    if (beforeOpen || text == m_lastShown) return;
    m_lastShown = text;
    const std::string line = ForTerminal(text);
    CliStatus(line);
    if (IsJsonStream()) EmitEvent("status", CJsonObject().Add("text", line));
}

void CCliFrame::ShowFirmwareStatusLine(const std::string& text) {
    // A task that ends with the unit's firmware unknown (a load that failed or was cancelled)
    // has not found the unit silent: "not responding" would be false, and the task's end says
    // what happened. A port that closed is still told.
    if (m_taskRunning && m_model.FirmwareStatus.Get() == CModelBase::FIRMWARE_UNKNOWN && m_model.PortOpen.Get()) return;
    ShowStatusLine(text);
}

void CCliFrame::OnMachineFinished(DWORD, const std::string&) {
    m_taskRunning = false;
    m_taskFinished = true;
}

LRESULT CCliFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kInterruptMessage) {
        if (m_onInterrupt) m_onInterrupt();
        return 0;
    }
    if (m_router.OnMessage(msg, wParam, lParam)) return 0;
    if (msg == m_model.ProgressPosition.m_message)
        m_progress.OnProgress(m_model.ProgressPosition.Get(), m_model.ProgressRange.Get(), GetTickCount());
    return 0;
}

int CCliMessageBox::Show(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    if ((style & 0x0F) == MB_OK && m_frame != nullptr && m_frame->LastShownIs(text)) return IDOK;
    return m_console.Show(owner, text, caption, style);
}
