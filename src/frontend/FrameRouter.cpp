#include "frontend/FrameRouter.h"

#include "frontend/ContactOutcome.h"
#include "frontend/ResultReport.h"
#include "platform/MessageBox.h"
#include "serial/SerialLink.h"
#include "text/Messages.h"
#include "text/StringTable.h"

void IFrameView::ShowFirmwareStatusLine(const std::string& text) { ShowStatusLine(text); }
void IFrameView::ForwardToPage(UINT, WPARAM, LPARAM) {}
void IFrameView::OnMachineFinished(DWORD, const std::string&) {}
void IFrameView::OnTitleChanged() {}
void IFrameView::OnCapturedImageChanged(bool) {}

namespace {

// The values the frame follows, in the order it subscribes to them.
template <class F>
void ForEachFollowedValue(CModel& model, F&& f) {
    f(model.FirmwareStatus);
    f(model.CapturedImage);
    f(model.MachineFinished);
    f(model.UnexpectedDevice);
    f(model.SerialNumber);
    f(model.Port);
    f(model.PortSpeed);
    // A port closed while the unit was already unknown changes no other value: the title and
    // the status line must not go on showing it open.
    f(model.PortOpen);
}

}  // namespace

CFrameRouter::CFrameRouter(CModel& model, IFrameView& view) : m_model(model), m_view(view) {}

CFrameRouter::~CFrameRouter() { Detach(); }

void CFrameRouter::Attach(HWND frame, bool followPort) {
    Detach();
    m_frame = frame;
    m_followPort = followPort;
    m_portWasOpen = false;
    m_model.SetWindow(frame);
    m_model.SetPortFailureHandler(
        [frame](const CResult& failure) { ShowResultBoxAndStatus(frame, failure, IDS_SERIAL_PORT_ERROR); });
    ForEachFollowedValue(m_model, [&](CEventSource& value) { value.Subscribe(frame); });
}

void CFrameRouter::Detach() {
    if (m_frame == 0) return;
    m_model.SetPortFailureHandler({});
    ForEachFollowedValue(m_model, [&](CEventSource& value) { value.Unsubscribe(m_frame); });
    m_frame = 0;
}

void CFrameRouter::OnFirmwareStatus() {
    m_view.OnTitleChanged();
    ShowFirmwareStatusLine();
}

void CFrameRouter::ShowFirmwareStatusLine() {
    if (m_model.PortOpen.Get() != 0) m_portWasOpen = true;
    // "Serial Port is closed" only for a port that was open: at start, or after an open that
    // failed, it would hide the line that says why there is no port.
    const bool closed = m_model.FirmwareStatus.Get() == CModelBase::FIRMWARE_UNKNOWN && m_model.PortOpen.Get() == 0;
    if (closed) {
        if (!m_portWasOpen) return;
        m_portWasOpen = false;
    }
    m_view.ShowFirmwareStatusLine(GetFirmwareStatusLine(m_model));
}

bool CFrameRouter::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_STATUS_LINE:
            m_view.ShowStatusLine(TextFromLParam(lParam));
            return true;
        case WM_VERBOSE_STATUS:
            if (m_model.VerboseLogging.Get() != 0) m_view.ShowStatusLine(TextFromLParam(lParam));
            return true;
        case WM_SERIAL_EVENT:
        case WM_TIMER:
            // While a machine runs the model routes them; otherwise the page shown reads them.
            if (m_model.IsIdle()) {
                m_view.ForwardToPage(msg, wParam, lParam);
                // Nobody may read the port for a long time: a device that went away is
                // closed and said so now, not at the next command.
                if (msg == WM_SERIAL_EVENT) m_model.NoticeLostPort();
            } else if (msg == WM_TIMER) {
                m_model.RouteTimer(msg, wParam, lParam);
            } else {
                m_model.RouteSerialEvent(msg, wParam, lParam);
            }
            return true;
        case WM_MACHINE_FINISHED:
            // A run that failed leaves its own report on the status line, never "Ready".
            m_view.OnMachineFinished(static_cast<DWORD>(wParam), wParam == 0 ? LoadString(IDS_READY) : std::string());
            return true;
        case WM_SETTINGS_TROUBLE: {
            const std::string text = TextFromLParam(lParam);
            m_view.ShowStatusLine(text);
            MessageBox(m_frame, text, LoadString(IDS_SETTINGS_CAPTION), MB_ICONWARNING | MB_OK);
            return true;
        }
        case WM_UNEXPECTED_DEVICE:
            MessageBox(m_frame, LoadString(IDS_UNEXPECTED_DEVICE_TEXT), LoadString(IDS_UNEXPECTED_DEVICE),
                       MB_ICONWARNING | MB_OK);
            return true;
        case WM_FIRMWARE_STATUS:
            OnFirmwareStatus();
            return true;
        case WM_SERIAL_NUMBER:
        case WM_PORT_SPEED:
            m_view.OnTitleChanged();
            return true;
        case WM_PORT_OPEN:
            m_view.OnTitleChanged();
            if (m_model.PortOpen.Get() != 0)
                m_portWasOpen = true;
            else if (m_model.FirmwareStatus.Get() == CModelBase::FIRMWARE_UNKNOWN)
                ShowFirmwareStatusLine();
            return true;
        case WM_PORT:
            m_view.OnTitleChanged();
            if (m_followPort && m_model.m_pContactMachine) {
                if (m_model.Port.Get().empty())
                    m_model.m_pContactMachine->ClosePort();
                else
                    m_model.m_pContactMachine->Connect();
            }
            return true;
        case WM_CAPTURED_IMAGE:
            m_view.OnCapturedImageChanged(m_model.CapturedImage.Get() != nullptr);
            return true;
        default:
            return false;
    }
}
