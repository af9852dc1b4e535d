#include "cli/CliFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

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
    m_lastPercent = -1;
}

// One line per tenth of the run: a terminal or a log wants no flood of lines.
void CCliFrame::ShowProgress() {
    const DWORD range = m_model.ProgressRange.m_value;
    if (range == 0) return;
    const DWORD position = std::min(m_model.ProgressPosition.m_value, range);
    const int percent = static_cast<int>(std::uint64_t{position} * 100 / range) / 10 * 10;
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    std::fprintf(stderr, "Progress: %d%% (%u of %u)\n", percent, position, range);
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
    std::fprintf(stderr, "%s\n", ForTerminal(text).c_str());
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
        if (m_model.VerboseLogging.m_value != 0)
            std::fprintf(stderr, "%s\n", ForTerminal(TextFromLParam(lParam)).c_str());
    } else if (msg == m_model.MachineFinished.m_message) {
        m_taskFinished = true;
        m_taskResult = static_cast<DWORD>(wParam);
    } else if (msg == m_model.ProgressPosition.m_message) {
        ShowProgress();
    } else if (msg == m_model.FirmwareStatus.m_message) {
        ShowStatus(GetFirmwareStatusLine(m_model));
    }
    return 0;
}
