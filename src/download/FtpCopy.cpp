/*
 * Drives one copy run from the window side. Run gathers the settings, creates an event channel and
 * a run object, and starts a thread on it. What the worker posts arrives as a window message, and
 * Show turns each event into log lines, status text or the name lists. The End event leads to
 * OnRunEnded, which joins the thread and either ends the view or leaves it open for reading.
 * Cancelling takes a shorter path that ends the view without waiting for the worker.
 */
#include "download/FtpCopy.h"

#include <system_error>
#include <utility>

#include "download/FtpSteps.h"
#include "model/Model.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"

namespace {

// The worker's events are waiting.
constexpr UINT WM_FTP_COPY_EVENTS = WM_APP + 30;

}  // namespace

std::string IFtpCopyView::ServerSettingHint() const { return LoadString(IDS_FTP_SERVER_HINT); }

CFtpCopy::CFtpCopy(CModel& model, std::string folder, const CFirmwareFiles& files, IFtpCopyView& view,
                   FtpTimeouts timeouts)
    : m_model(model), m_folder(std::move(folder)), m_files(files), m_view(view), m_timeouts(timeouts) {
    // Status lines go to the main frame, the top-level window of the run.
    SetParent(GetHwnd(), model.m_hWnd);
}

// A cancelled run never reaches OnRunEnded, so its thread is joined and its wait cursor ended
// here. The view must therefore outlive this object.
CFtpCopy::~CFtpCopy() {
    StopWorker();
    if (m_waiting) m_view.EndWaitCursor();
}

// The order matters: the run is cancelled before the join, which would otherwise last as long as
// the request under way. Without a joinable thread the join is skipped.
void CFtpCopy::StopWorker() {
    if (m_events) m_events->Close();
    if (m_run) m_run->Cancel();
    if (m_worker.joinable()) m_worker.join();
}

// For example, 0 gives 1, ERROR_CANCELLED gives 2, and a timeout such as 12028 gives 3.
int CFtpCopy::GetModalResult() const {
    if (m_result == ERROR_SUCCESS) return 1;
    return m_result == ERROR_CANCELLED ? 2 : 3;
}

// Read from the model at each call, whereas the worker keeps the value copied into its settings at
// the start.
bool CFtpCopy::IsTraceOn() const { return m_model.Trace.Get() != 0; }

void CFtpCopy::Run() {
    if (m_running) return;
    StopWorker();
    m_view.BeginWaitCursor();
    m_waiting = true;
    m_result = ERROR_SUCCESS;
    m_step = FtpCopyStep::Starting;
    m_downloadList.clear();
    m_copied.clear();
    m_failed.clear();
    FtpCopySettings settings;
    settings.server = m_model.FtpServer.Get();
    settings.deviceName = m_model.GetDeviceName();
    settings.folder = m_folder;
    settings.serverHint = m_view.ServerSettingHint();
    settings.trace = IsTraceOn();
    settings.timeouts = m_timeouts;
    m_events = std::make_unique<CWorkerEvents<FtpCopyEvent>>(GetHwnd(), WM_FTP_COPY_EVENTS);
    m_run = std::make_unique<CFtpCopyRun>(std::move(settings), m_files, *m_events);
    m_running = true;
    try {
        // The thread holds only a plain pointer, so m_run must not be replaced or destroyed before
        // the join.
        m_worker = std::thread([run = m_run.get()] { run->Run(); });
    } catch (const std::system_error& e) {
        // Without a thread no End event will come, so the run is ended by hand; otherwise
        // m_running would stay true and block closing.
        const auto error = static_cast<DWORD>(e.code().value());
        Trace(FinishTraceLine(kStepSession, m_step, error, true));
        m_result = error;
        Report(Format(IDS_COMPLETED_WITH_ERROR, kStepSession, error, GetErrorText(error)));
        OnRunEnded(error);
    }
}

LRESULT CFtpCopy::OnMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == WM_FTP_COPY_EVENTS) ShowEvents();
    return 0;
}

void CFtpCopy::ShowEvents() {
    if (!m_events) return;
    for (const FtpCopyEvent& event : m_events->Take()) Show(event);
}

void CFtpCopy::Show(const FtpCopyEvent& event) {
    switch (event.kind) {
        case FtpCopyEvent::Step:
            m_step = event.step;
            break;
        case FtpCopyEvent::Log:
            m_view.AppendLogLine(event.text);
            break;
        case FtpCopyEvent::Report:
            Report(event.text);
            break;
        case FtpCopyEvent::ReportError:
            m_view.AppendLogLine(event.text);
            DisplayVerboseStatus(event.text);
            break;
        case FtpCopyEvent::Listed:
            m_downloadList = event.names;
            break;
        case FtpCopyEvent::Copied:
            m_copied.push_back(event.text);
            break;
        case FtpCopyEvent::Failed:
            m_failed.push_back(event.text);
            break;
        case FtpCopyEvent::End:
            m_result = event.code;
            OnRunEnded(event.code);
            break;
    }
}

void CFtpCopy::OnRunEnded(DWORD result) {
    if (m_worker.joinable()) m_worker.join();
    m_running = false;
    if (m_waiting) {
        m_view.EndWaitCursor();
        m_waiting = false;
    }
    // With tracing on, even a successful run leaves the window open; closing it then still gives
    // 1.
    if (result == ERROR_SUCCESS && !IsTraceOn()) {
        m_view.EndDialog(1);
        return;
    }
    m_view.ShowCloseButton();
    Report(LoadString(IDS_CLICK_CLOSE));
}

void CFtpCopy::OnCancelButton() {
    if (!m_running) {
        OnWindowClose();
        return;
    }
    // Nothing of the run reaches the view after this. What it posted before is shown first (a
    // file it put in place is among the copied), all but its end: the click came before that.
    m_events->Close();
    m_run->Cancel();
    for (const FtpCopyEvent& event : m_events->Take()) {
        if (event.kind != FtpCopyEvent::End) Show(event);
    }
    Trace(FinishTraceLine("Cancel Button", m_step, ERROR_CANCELLED, false));
    // Replaces whatever code a skipped End event carried, so the result agrees with the 2 passed
    // to the view.
    m_result = ERROR_CANCELLED;
    Report(Format(IDS_COMPLETED_WITH_ERROR, "Cancel Button", ERROR_CANCELLED, GetErrorText(ERROR_CANCELLED)));
    m_view.EndDialog(2);
}

bool CFtpCopy::OnWindowClose() {
    if (m_running) return false;
    m_view.EndDialog(GetModalResult());
    return true;
}

void CFtpCopy::Report(const std::string& line) {
    m_view.AppendLogLine(line);
    DisplayStatus(line);
}

void CFtpCopy::Trace(const std::string& line) {
    if (IsTraceOn()) m_view.AppendLogLine(line);
}
