#include "download/FtpCopy.h"

#include <utility>

#include "download/DownloadLeftovers.h"
#include "download/FtpSteps.h"
#include "files/FirmwareFiles.h"
#include "files/HexImage.h"
#include "model/Model.h"
#include "model/RevisionedFileName.h"
#include "platform/LastError.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"
#include "text/Utf8.h"

namespace {

constexpr int MAX_TRIES = 3;

}  // namespace

std::string IFtpCopyView::ServerSettingHint() const { return LoadString(IDS_FTP_SERVER_HINT); }

std::string JoinFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path + "/" + name;
}

CFtpCopy::CFtpCopy(CModel& model, std::string folder, const CFirmwareFiles& files, IFtpCopyView& view,
                   FtpTimeouts timeouts)
    : m_model(model), m_folder(std::move(folder)), m_files(files), m_view(view), m_timeouts(timeouts) {
    m_context.window = GetHwnd();
    // Status lines go to the main frame, the top-level window of the run.
    SetParent(GetHwnd(), model.m_hWnd);
}

CFtpCopy::~CFtpCopy() {
    m_finder.reset();
    m_connection.reset();
    m_session.reset();
    if (m_waiting) m_view.EndWaitCursor();
}

template <class... A>
void CFtpCopy::Report(TextOrId textOrId, A&&... args) {
    const std::string line = Format(textOrId, std::forward<A>(args)...);
    m_view.AppendLogLine(line);
    DisplayStatus(line);
}

template <class... A>
void CFtpCopy::ReportError(TextOrId textOrId, A&&... args) {
    const std::string line = Format(textOrId, std::forward<A>(args)...);
    m_view.AppendLogLine(line);
    DisplayVerboseStatus(line);
}

template <class... A>
void CFtpCopy::TraceLine(TextOrId textOrId, A&&... args) {
    if (IsTraceOn()) m_view.AppendLogLine(Format(textOrId, std::forward<A>(args)...));
}

bool CFtpCopy::IsTraceOn() const { return m_model.Trace.Get() != 0; }

int CFtpCopy::GetModalResult() const {
    if (m_result == ERROR_SUCCESS) return 1;
    return m_result == ERROR_CANCELLED ? 2 : 3;
}

void CFtpCopy::Run() {
    m_view.BeginWaitCursor();
    m_waiting = true;
    m_downloadList.clear();
    m_copied.clear();
    m_failed.clear();
    m_finder.reset();
    m_connection.reset();
    m_fileIndex = -1;
    // What a killed run left behind; files a live run holds stay.
    for (const std::string& name : RemoveDownloadLeftovers(m_folder)) {
        m_view.AppendLogLine(Format(IDS_FTP_REMOVED_LEFTOVER, JoinFolder(m_folder, name)));
    }
    m_session = std::make_unique<CFtpSession>(Format("Ulvanter %s Utility", m_model.GetDeviceName()), m_timeouts);
    if (!m_session->Open()) {
        Finish(kStepSession, GetLastError(), true);
        return;
    }
    if (!m_session->SetStatusCallback(&m_context)) {
        Finish(kStepSession, GetLastError(), true);
        return;
    }
    const std::string server = m_model.FtpServer.Get();
    Report(IDS_OPENING_CONNECTION, server);
    SetState(FTP_OPENING_SESSION);
    m_connection = m_session->GetFtpConnection(server);
    if (!m_connection) {
        const DWORD error = GetLastError();
        // A setting edited by hand may name no server: said as such, with where to change it.
        if (error == ERROR_INVALID_DATA) {
            Report(IDS_OPTIONS_BAD_SERVER, server);
            Report(m_view.ServerSettingHint());
            m_failureShown = true;
        }
        Finish(kStepConnect, error, true);
        return;
    }
    if (m_connection->Connect()) {
        Navigate();
    } else {
        PendingCheck(kStepConnect);
    }
}

void CFtpCopy::PendingCheck(const char* step) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        TraceLine(IDS_STEP_STARTED, step);
        return;
    }
    m_result = error;
    ReportError(IDS_COMPLETED_WITH_ERROR, step, error, GetErrorText(error));
    // A file that is not there is skipped; every other failure ends the run.
    if (error == ERROR_FILE_NOT_FOUND && GetState() == FTP_GETTING_FILE) {
        SkipMissingFile();
    } else {
        Finish(step, error, false);
    }
}

void CFtpCopy::Navigate() {
    if (m_cancelRequested) {
        Finish("Open Session", ERROR_CANCELLED, true);
        return;
    }
    if (!m_connection || m_connection->GetHandle() == 0) {
        Finish("Open Session", GetLastError(), true);
        return;
    }
    const std::string directory = Format("%s/firmware", m_model.GetDeviceName());
    TraceLine("Navigating to %s", directory);
    SetState(FTP_NAVIGATING_DIRECTORY);
    if (m_connection->SetCurrentDirectory(directory)) {
        FindFirst();
    } else {
        PendingCheck(kStepFolder);
    }
}

void CFtpCopy::FindFirst() {
    if (m_cancelRequested) {
        Finish("Directory Navigation Complete", ERROR_CANCELLED, false);
        return;
    }
    SetState(FTP_FINDING_FIRST_FILE);
    m_finder = std::make_unique<CFtpFileFind>(*m_connection);
    if (m_finder->FindFile()) {
        ReadEntries();
    } else {
        PendingCheck(kStepList);
    }
}

void CFtpCopy::ReadEntries() {
    for (;;) {
        if (m_cancelRequested) {
            Finish("File Find Complete", ERROR_CANCELLED, false);
            return;
        }
        // Directories, links and whatever else the server does not call a file are passed by.
        if (m_finder->IsEntryValid() && m_finder->IsFile()) {
            const std::string name = m_finder->GetFileName();
            TraceLine(IDS_FOUND_FILE, PrintableName(name));
            if (!m_files.CollectNewer(name, m_downloadList)) Report(IDS_REFUSED_FILE_NAME, PrintableName(name));
        }
        SetState(FTP_FINDING_NEXT_FILE);
        if (m_finder->FindNextFile()) continue;
        if (GetLastError() == ERROR_NO_MORE_FILES) {
            DirectoryReadComplete();
        } else {
            PendingCheck(kStepListNext);
        }
        return;
    }
}

void CFtpCopy::DirectoryReadComplete() {
    m_finder.reset();
    if (m_cancelRequested) {
        Finish("Directory Read Complete", ERROR_CANCELLED, false);
        return;
    }
    // Release notes alone are not fetched again when the folder has them.
    if (m_downloadList.size() == 1 && m_files.HasReleaseNotesFile() &&
        EqualsNoCase(m_downloadList[0], LoadString(IDS_RELEASE_NOTES_FILE))) {
        m_downloadList.clear();
    }
    if (m_downloadList.empty()) {
        Finish("All Copy Complete", ERROR_SUCCESS, false);
        return;
    }
    m_fileIndex = -1;
    m_retryCount = 0;
    Report(IDS_COPYING_FILES_TO, m_folder);
    CopyLoop(false);
}

void CFtpCopy::CopyLoop(bool downloadFinished) {
    for (;;) {
        if (m_cancelRequested) {
            Finish("File Copy Complete", ERROR_CANCELLED, false);
            return;
        }
        bool again = false;
        if (downloadFinished && m_fileIndex != -1) {
            const std::string& name = m_downloadList[static_cast<size_t>(m_fileIndex)];
            if (CheckDownloadedFile(name)) {
                m_copied.push_back(name);
                Report(IDS_COPIED_FILE, name);
                m_retryCount = 0;
            } else if (++m_retryCount < MAX_TRIES) {
                again = true;
            } else {
                m_failed.push_back(name);
                Report(IDS_UNABLE_TO_COPY_FILE, name);
                m_retryCount = 0;
            }
        }
        downloadFinished = false;
        if (!again) ++m_fileIndex;
        if (static_cast<size_t>(m_fileIndex) >= m_downloadList.size()) {
            // What arrived, not what was tried: a technician reads this line as the outcome.
            Report(IDS_COPIED_FILES, static_cast<UINT>(m_copied.size()), m_folder);
            Finish("All Copy Complete", ERROR_SUCCESS, false);
            return;
        }
        if (m_cancelRequested) {
            Finish("File Copy", ERROR_CANCELLED, false);
            return;
        }
        SetState(FTP_GETTING_FILE);
        const std::string& name = m_downloadList[static_cast<size_t>(m_fileIndex)];
        if (m_connection->GetFile(name, JoinFolder(m_folder, name))) {
            downloadFinished = true;
            continue;
        }
        PendingCheck(CopyStep().c_str());
        return;
    }
}

std::string CFtpCopy::CopyStep() const {
    // A failed copy names its file: "No space left on device" alone does not say which.
    if (m_fileIndex < 0 || static_cast<size_t>(m_fileIndex) >= m_downloadList.size()) return kStepCopy;
    return Format(kStepCopyFile, PrintableName(m_downloadList[static_cast<size_t>(m_fileIndex)]));
}

bool CFtpCopy::CheckDownloadedFile(const std::string& name) {
    const std::string localPath = JoinFolder(m_folder, name);
    std::unique_ptr<CFtpDownloadedFile> file = m_connection ? m_connection->TakeDownload() : nullptr;
    DWORD error = ERROR_INVALID_DATA;
    if (file) {
        if (!EqualsNoCase(GetExtension(name), ".hex")) {
            error = ERROR_SUCCESS;
        } else if (VerifyHexFile(file->GetTempPath(), nullptr)) {
            m_view.AppendLogLine(Format(IDS_VERIFICATION_SUCCEEDED, localPath));
            error = ERROR_SUCCESS;
        } else {
            error = GetLastError();
            m_view.AppendLogLine(Format(IDS_FILE_VERIFICATION_FAILED, localPath));
        }
        if (error == ERROR_SUCCESS && !file->Commit()) {
            error = GetLastError();
            ReportError(IDS_API_FAILED, "rename", localPath, error, GetErrorText(error));
        }
    }
    // A file that could not be put in place is a failure of the run, even when the others arrive.
    if (error != ERROR_SUCCESS && m_retryCount + 1 >= MAX_TRIES) m_result = error;
    return error == ERROR_SUCCESS;
}

void CFtpCopy::SkipMissingFile() {
    const std::string& name = m_downloadList[static_cast<size_t>(m_fileIndex)];
    m_failed.push_back(name);
    Report(IDS_UNABLE_TO_COPY_FILE, name);
    m_retryCount = 0;
    CopyLoop(false);
}

void CFtpCopy::Finish(const char* step, DWORD code, bool force) {
    TraceLine("CFtpDlg::Finish %s State %u dwErrorCode 0x%08X fForceError %u", step, static_cast<UINT>(GetState()),
              code, force ? 1U : 0U);
    if (code != ERROR_SUCCESS || m_result == ERROR_SUCCESS) m_result = code;
    if ((force || code != ERROR_SUCCESS) && !m_failureShown) {
        Report(IDS_COMPLETED_WITH_ERROR, step, code, GetErrorText(code));
    }
    m_failureShown = false;
    if (code == ERROR_CANCELLED) {
        m_view.EndDialog(2);
        return;
    }
    // Closing a handle reports back and calls Finish again: finder, connection, then session.
    if (m_finder) {
        SetState(FTP_CLOSING_SESSION);
        m_finder.reset();
        return;
    }
    if (m_connection) {
        SetState(FTP_CLOSING_SESSION);
        m_connection.reset();
        return;
    }
    m_session.reset();
    if (m_waiting) {
        m_view.EndWaitCursor();
        m_waiting = false;
    }
    SetState(FTP_IDLE);
    if (m_result == ERROR_SUCCESS && !IsTraceOn()) {
        m_view.EndDialog(1);
        return;
    }
    m_view.ShowCloseButton();
    Report(IDS_CLICK_CLOSE);
}

void CFtpCopy::OnCancelButton() {
    if (GetState() != FTP_IDLE) {
        m_cancelRequested = true;
        m_result = ERROR_CANCELLED;
        Finish("Cancel Button", ERROR_CANCELLED, false);
        return;
    }
    OnWindowClose();
}

bool CFtpCopy::OnWindowClose() {
    if (GetState() != FTP_IDLE) return false;
    m_view.EndDialog(GetModalResult());
    return true;
}

LRESULT CFtpCopy::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_FTP_HANDLE_CREATED:
            OnHandleCreated(lParam);
            break;
        case WM_FTP_REQUEST_COMPLETE:
            OnRequestComplete(static_cast<DWORD>(wParam), lParam);
            break;
        case WM_FTP_STATUS:
            OnStatus(wParam);
            break;
        case WM_FTP_HANDLE_CLOSING:
            OnHandleClosing(lParam);
            break;
        default:
            break;
    }
    return 0;
}

void CFtpCopy::OnHandleCreated(LPARAM handle) {
    switch (GetState()) {
        case FTP_OPENING_SESSION:
            TraceLine("CFtpDlg::OnInternetStatusHandleCreated OpeningSession");
            if (m_connection) m_connection->SetHandle(handle);
            break;
        case FTP_FINDING_FIRST_FILE:
            TraceLine("CFtpDlg::OnInternetStatusHandleCreated FindingFirstFile");
            if (m_finder) m_finder->TakeHandle(handle);
            break;
        case FTP_GETTING_FILE:
            TraceLine("CFtpDlg::OnInternetStatusHandleCreated GettingFile");
            break;
        default:
            break;
    }
}

void CFtpCopy::OnRequestComplete(DWORD error, LPARAM result) {
    if (error != ERROR_SUCCESS && error != ERROR_NO_MORE_FILES) {
        TraceLine("CFtpDlg::OnInternetStatusRequestComplete dwResult 0x%04X dwError 0x%08X: %s",
                  static_cast<UINT>(result), error, GetErrorText(error));
    }
    switch (GetState()) {
        case FTP_OPENING_SESSION:
            TraceLine("OnInternetStatusRequestComplete OpeningSession dwResult 0x%08X dwError %u",
                      static_cast<UINT>(result), error);
            if (result != 0) {
                Navigate();
            } else {
                ReportConnectFailure(error);
                Finish(kStepConnect, error, false);
            }
            break;
        case FTP_NAVIGATING_DIRECTORY:
            TraceLine("OnInternetStatusRequestComplete NavigatingDirectory");
            TraceLine("OnInternetStatusRequestComplete NavigatingDirectory dwResult %u dwError 0x%08X",
                      static_cast<UINT>(result), error);
            if (result != 0) {
                FindFirst();
            } else {
                Finish(kStepFolder, error, true);
            }
            break;
        case FTP_FINDING_FIRST_FILE:
            TraceLine("OnInternetStatusRequestComplete FindingFirstFile");
            if (result != 0) {
                ReportUnreadableLines();
                ReadEntries();
            } else {
                if (m_finder) {
                    ReportUnreadableLines();
                    ReportFailureDetail(m_finder->FailureDetail());
                }
                Finish(kStepList, error, true);
            }
            break;
        case FTP_FINDING_NEXT_FILE:
            if (m_finder) m_finder->SetEntryValid(result != 0);
            if (m_finder && m_finder->IsEntryValid()) {
                TraceLine("OnInternetStatusRequestComplete FindingNextFile ERROR_SUCCESS");
                ReadEntries();
            } else if (error == ERROR_NO_MORE_FILES) {
                TraceLine("OnInternetStatusRequestComplete FindingNextFile ERROR_NO_MORE_FILES");
                DirectoryReadComplete();
            } else {
                TraceLine("OnInternetStatusRequestComplete FindingNextFile dwError 0x%08X: %s", error,
                          GetErrorText(error));
                Finish(kStepListNext, error, true);
            }
            break;
        case FTP_GETTING_FILE:
            TraceLine("OnInternetStatusRequestComplete GettingFile dwResult %u dwError 0x%08X",
                      static_cast<UINT>(result), error);
            if (result != 0) {
                CopyLoop(true);
            } else if (error == ERROR_FILE_NOT_FOUND) {
                m_result = error;
                ReportError(IDS_COMPLETED_WITH_ERROR, CopyStep(), error, GetErrorText(error));
                SkipMissingFile();
            } else {
                if (m_connection) ReportFailureDetail(m_connection->FailureDetail());
                Finish(CopyStep().c_str(), error, true);
            }
            break;
        default:
            TraceLine("CFtpDlg::OnInternetStatusRequestComplete unexpected state %u", static_cast<UINT>(GetState()));
            break;
    }
}

void CFtpCopy::ReportFailureDetail(const std::string& detail) {
    if (!detail.empty()) Report(detail);
}

void CFtpCopy::ReportUnreadableLines() {
    if (!m_finder) return;
    for (const std::string& line : m_finder->GetUnreadableLines())
        Report(IDS_FTP_UNREADABLE_ENTRY, PrintableName(line));
}

std::string FtpConnectFailureText(const CFtpConnection& connection, DWORD error) {
    std::string reason;
    if (const int osErrno = connection.ConnectErrno(); osErrno != 0) {
        reason = GetErrorText(static_cast<DWORD>(osErrno));
    } else if (error == INTERNET_EXTENDED_ERROR) {
        DWORD responseCode = 0;
        GetLastServerResponse(responseCode, reason);
    }
    if (reason.empty()) reason = GetErrorText(error);
    return Format(IDS_FTP_CONNECT_FAILED, connection.GetServerName(), connection.GetPort(), reason, error);
}

void CFtpCopy::ReportConnectFailure(DWORD error) {
    if (!m_connection) return;
    Report(FtpConnectFailureText(*m_connection, error));
    Report(m_view.ServerSettingHint());
    m_failureShown = true;
}

void CFtpCopy::OnStatus(WPARAM status) {
    if (status == FTP_STATUS_CONNECTED_TO_SERVER) {
        m_view.AppendLogLine(LoadString(IDS_CONNECTED_TO_SERVER));
        return;
    }
    TraceLine("CFtpDlg::OnInternetStatus %u", static_cast<UINT>(status));
    if (status != FTP_STATUS_CONNECTION_CLOSED) return;
    TraceLine("CFtpDlg::OnInternetStatus INTERNET_STATUS_CONNECTION_CLOSED State %u dwErrorCode 0x%08X",
              static_cast<UINT>(GetState()), m_result);
    if (GetState() == FTP_CLOSING_SESSION) Finish("Session closed", ERROR_SUCCESS, false);
}

void CFtpCopy::OnHandleClosing(LPARAM handle) {
    TraceLine("CFtpDlg::OnInternetStatusHandleClosing entry State %u HINTERNET 0x%X", static_cast<UINT>(GetState()),
              static_cast<UINT>(handle));
    if (GetState() != FTP_CLOSING_SESSION) return;
    SetState(FTP_SESSION_CLOSED);
    Finish("Session Closed", ERROR_SUCCESS, false);
}
