#include "cli/CliFrame.h"

#include "cli/Json.h"
#include "cli/Output.h"

#include "machines/ContactStatusText.h"
#include "model/Messages.h"
#include "serial/SerialLink.h"

std::string CCliFrame::ForTerminal(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

CCliFrame::CCliFrame(CModel& model) : m_model(model) {
    m_model.SetWindow(GetHwnd());
    m_model.FirmwareStatus.Subscribe(GetHwnd());
    m_model.MachineFinished.Subscribe(GetHwnd());
    m_model.ProgressPosition.Subscribe(GetHwnd());
}

void CCliFrame::ResetTask() {
    m_taskFinished = false;
    m_taskResult = 0;
}

CCliFrame::~CCliFrame() {
    m_model.ProgressPosition.Unsubscribe(GetHwnd());
    m_model.MachineFinished.Unsubscribe(GetHwnd());
    m_model.FirmwareStatus.Unsubscribe(GetHwnd());
    m_model.SetWindow(0);
}

void CCliFrame::ShowStatus(const std::string& text) {
    if (text == m_lastStatus) return;
    m_lastStatus = text;
    const std::string line = ForTerminal(text);
    CliStatus(line);
    if (IsJsonStream()) EmitEvent("status", "\"text\":" + JsonString(line));
}

LRESULT CCliFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_STATUS_LINE) {
        ShowStatus(TextFromLParam(lParam));
    } else if (msg == WM_VERBOSE_STATUS) {
        if (m_model.VerboseLogging.m_value != 0) ShowStatus(TextFromLParam(lParam));
    } else if (msg == WM_SERIAL_EVENT) {
        m_model.RouteSerialEvent(msg, wParam, lParam);
    } else if (msg == WM_TIMER) {
        m_model.RouteTimer(msg, wParam, lParam);
    } else if (msg == WM_LOADER_LOG) {
        if (m_model.VerboseLogging.m_value != 0) CliStatus(ForTerminal(TextFromLParam(lParam)));
    } else if (msg == m_model.MachineFinished.m_message) {
        m_taskFinished = true;
        m_taskResult = static_cast<DWORD>(wParam);
    } else if (msg == m_model.ProgressPosition.m_message) {
        m_progress.OnProgress(m_model.ProgressPosition.m_value, m_model.ProgressRange.m_value, GetTickCount());
    } else if (msg == m_model.FirmwareStatus.m_message) {
        ShowStatus(GetFirmwareStatusLine(m_model));
    }
    return 0;
}
