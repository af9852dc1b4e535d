#pragma once
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/FtpCopyRun.h"
#include "platform/Window.h"
#include "platform/WorkerEvents.h"
#include "text/Reporting.h"

class CModel;
class CFirmwareFiles;

// What the copy needs of the window that shows it (the FTP copy dialog, or a terminal).
class IFtpCopyView {
public:
    virtual ~IFtpCopyView() = default;
    // The run's own log, one line at a time.
    virtual void AppendLogLine(const std::string& line) = 0;
    // 1 success, 2 cancelled, 3 error or the folder refused.
    virtual void EndDialog(int result) = 0;
    // The run is over and the window stays: its Cancel button now reads "Close".
    virtual void ShowCloseButton() = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Where the user changes the server, for a failed connection.
    virtual std::string ServerSettingHint() const;
};

// Copies the firmware files that are newer than the folder's from the maker's FTP server into
// the folder (the steps are CFtpCopyRun's, on a worker thread of their own). This is the window
// side, on the GUI thread: it starts the run, shows what the run posts, in the view and on the
// status bar, and ends the view when the run is over or cancelled.
//
// A download is written to a temporary file beside its target and only renamed over it once it
// arrived whole and, for ".hex", passed the check: a failed, cancelled or damaged download leaves
// the older file as it was. The file set must not change while a run is active.
class CFtpCopy final : public CWindow, public CDisplayStatusClient<CFtpCopy> {
public:
    CFtpCopy(CModel& model, std::string folder, const CFirmwareFiles& files, IFtpCopyView& view,
             FtpTimeouts timeouts = {});
    ~CFtpCopy() override;

    // Starts the run (the dialog calls it when it is first shown). The folder must exist: the
    // caller offers a missing one for creation first.
    void Run();
    // While a run is active: cancel at once (the view ends with 2); afterwards: close.
    void OnCancelButton();
    // The window's close: refused (false) while a run is active; otherwise ends the view.
    bool OnWindowClose();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    bool IsRunning() const { return m_running; }
    DWORD GetResult() const { return m_result; }
    const std::vector<std::string>& GetDownloadList() const { return m_downloadList; }
    // The names of the list that are now in the folder, and those that could not be copied.
    const std::vector<std::string>& GetCopiedFiles() const { return m_copied; }
    const std::vector<std::string>& GetFailedFiles() const { return m_failed; }
    const std::string& GetFolder() const { return m_folder; }
    // 1, 2 or 3 from the run's result, as a close after the run gives it.
    int GetModalResult() const;

private:
    void ShowEvents();
    void Show(const FtpCopyEvent& event);
    // The worker is gone, its connection closed.
    void OnRunEnded(DWORD result);
    void StopWorker();
    void Report(const std::string& line);
    void Trace(const std::string& line);
    bool IsTraceOn() const;

    CModel& m_model;
    std::string m_folder;
    const CFirmwareFiles& m_files;
    IFtpCopyView& m_view;
    FtpTimeouts m_timeouts;
    DWORD m_result = ERROR_SUCCESS;
    bool m_running = false;
    bool m_waiting = false;
    FtpCopyStep m_step = FtpCopyStep::Starting;
    std::vector<std::string> m_downloadList;
    std::vector<std::string> m_copied;
    std::vector<std::string> m_failed;
    // The run and the channel it posts to; the destructor stops the worker before they go.
    std::unique_ptr<CWorkerEvents<FtpCopyEvent>> m_events;
    std::unique_ptr<CFtpCopyRun> m_run;
    std::thread m_worker;
};
