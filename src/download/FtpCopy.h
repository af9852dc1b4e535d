#pragma once
#include <memory>
#include <string>
#include <vector>

#include "download/FtpClient.h"
#include "platform/Window.h"
#include "text/Reporting.h"

class CModel;
class CFirmwareFiles;

// A connection that failed, in plain words: server, port, and the system's reason where there is
// one ("Connection refused"), else the server's last answer or the library's text; the code last.
std::string FtpConnectFailureText(const CFtpConnection& connection, DWORD error);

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
// the folder: connect, change to "<device>/firmware", list, let the file set choose, download
// each (a ".hex" file is checked and fetched at most three times), then close down. Runs on the
// GUI thread; the FTP client's completions arrive as WM_FTP_* messages to this window.
//
// A download is written to a temporary file beside its target and only renamed over it once it
// arrived whole and, for ".hex", passed the check: a failed, cancelled or damaged download leaves
// the older file as it was.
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

    FTPSTATE GetState() const { return static_cast<FTPSTATE>(m_context.state.load()); }
    DWORD GetResult() const { return m_result; }
    const std::vector<std::string>& GetDownloadList() const { return m_downloadList; }
    // The names of the list that are now in the folder, and those that could not be copied.
    const std::vector<std::string>& GetCopiedFiles() const { return m_copied; }
    const std::vector<std::string>& GetFailedFiles() const { return m_failed; }
    const std::string& GetFolder() const { return m_folder; }
    // 1, 2 or 3 from the run's result, as a close after the run gives it.
    int GetModalResult() const;

private:
    template <class... A>
    void Report(TextOrId textOrId, A&&... args);
    template <class... A>
    void ReportError(TextOrId textOrId, A&&... args);
    template <class... A>
    void TraceLine(TextOrId textOrId, A&&... args);
    bool IsTraceOn() const;
    void SetState(FTPSTATE state) { m_context.state = state; }

    void PendingCheck(const char* step);
    // The copy step with the name of the file being copied.
    std::string CopyStep() const;
    void Navigate();
    void FindFirst();
    void ReadEntries();
    void DirectoryReadComplete();
    void CopyLoop(bool downloadFinished);
    // The downloaded current file passed its check and is in place.
    bool CheckDownloadedFile(const std::string& name);
    // A file the server no longer has: reported, and the run goes on with the next.
    void SkipMissingFile();
    void Finish(const char* step, DWORD code, bool force);
    // What the last request left in words (a size that did not match, a server too slow), and
    // the listing's lines that were no entry.
    void ReportFailureDetail(const std::string& detail);
    void ReportUnreadableLines();
    void ReportConnectFailure(DWORD error);

    void OnHandleCreated(LPARAM handle);
    void OnRequestComplete(DWORD error, LPARAM result);
    void OnStatus(WPARAM status);
    void OnHandleClosing(LPARAM handle);

    CModel& m_model;
    std::string m_folder;
    const CFirmwareFiles& m_files;
    IFtpCopyView& m_view;
    FtpTimeouts m_timeouts;
    DWORD m_result = ERROR_SUCCESS;
    int m_retryCount = 0;
    bool m_cancelRequested = false;
    bool m_waiting = false;
    bool m_failureShown = false;  // the next Finish need not repeat it as 209
    CFtpCallbackContext m_context;
    int m_fileIndex = -1;
    std::vector<std::string> m_downloadList;
    std::vector<std::string> m_copied;
    std::vector<std::string> m_failed;
    // Declared so that the finder goes before the connection and both before the session.
    std::unique_ptr<CFtpSession> m_session;
    std::unique_ptr<CFtpConnection> m_connection;
    std::unique_ptr<CFtpFileFind> m_finder;
};

// folder + "/" + name, a trailing separator of the folder dropped first.
std::string JoinFolder(const std::string& folder, const std::string& name);
