#include "cli/CliFrame.h"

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
}

CCliFrame::~CCliFrame() {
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
    } else if (msg == m_model.FirmwareStatus.m_message) {
        ShowStatus(GetFirmwareStatusLine(m_model));
    }
    return 0;
}
