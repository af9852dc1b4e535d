#include "download/FtpCopyRun.h"

#include <utility>

#include "download/DownloadLeftovers.h"
#include "download/FtpSteps.h"
#include "files/FirmwareFiles.h"
#include "files/HexImage.h"
#include "model/RevisionedFileName.h"
#include "platform/LastError.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"
#include "text/Utf8.h"

namespace {

// A ".hex" file that fails its check is fetched again, up to this many times in all.
constexpr int MAX_TRIES = 3;

}  // namespace

std::string JoinFolder(const std::string& folder, const std::string& name) {
    std::string path = folder;
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path + "/" + name;
}

std::string FinishTraceLine(const char* step, FtpCopyStep at, DWORD code, bool force) {
    return Format("CFtpDlg::Finish %s State %u dwErrorCode 0x%08X fForceError %u", step, static_cast<UINT>(at), code,
                  force ? 1U : 0U);
}

CFtpCopyRun::CFtpCopyRun(FtpCopySettings settings, const CFirmwareFiles& files, CWorkerEvents<FtpCopyEvent>& events)
    : m_settings(std::move(settings)),
      m_files(files),
      m_events(events),
      m_client(Format("Ulvanter %s Utility", m_settings.deviceName), m_settings.timeouts) {
    // At every greeting: the log alone, not the status bar.
    m_client.OnConnected([this] { Log(IDS_CONNECTED_TO_SERVER); });
}

void CFtpCopyRun::Run() {
    RemoveLeftovers();
    if (!OpenSession() || !Connect() || !OpenFirmwareFolder() || !ListFirmwareFolder()) return;
    if (m_downloadList.empty()) return End("All Copy Complete", ERROR_SUCCESS, false);
    Report(IDS_COPYING_FILES_TO, m_settings.folder);
    for (const std::string& name : m_downloadList) {
        if (!CopyFile(name)) return;
    }
    // What arrived, not what was tried: a technician reads this line as the outcome.
    Report(IDS_COPIED_FILES, m_copied, m_settings.folder);
    End("All Copy Complete", ERROR_SUCCESS, false);
}

void CFtpCopyRun::RemoveLeftovers() {
    // What a killed run left behind; files a live run holds stay.
    for (const std::string& name : RemoveDownloadLeftovers(m_settings.folder)) {
        Log(IDS_FTP_REMOVED_LEFTOVER, JoinFolder(m_settings.folder, name));
    }
}

bool CFtpCopyRun::OpenSession() {
    if (const DWORD error = m_client.Open(); error != ERROR_SUCCESS) {
        End(kStepSession, error, true);
        return false;
    }
    Report(IDS_OPENING_CONNECTION, m_settings.server);
    return true;
}

bool CFtpCopyRun::Connect() {
    EnterStep(FtpCopyStep::Connecting);
    FtpServerAddress address;
    if (!ParseFtpServer(m_settings.server, address)) {
        // A setting edited by hand may name no server: said as such, with where to change it.
        Report(IDS_OPTIONS_BAD_SERVER, m_settings.server);
        Post(FtpCopyEvent::Report, m_settings.serverHint);
        m_failureShown = true;
        End(kStepConnect, ERROR_INVALID_DATA, true);
        return false;
    }
    StepStarted(kStepConnect);
    const DWORD error = m_client.Connect(address);
    if (Cancelled()) return false;
    if (error != ERROR_SUCCESS) {
        Post(FtpCopyEvent::Report, m_client.ConnectFailureText(error));
        Post(FtpCopyEvent::Report, m_settings.serverHint);
        m_failureShown = true;
        End(kStepConnect, error, false);
        return false;
    }
    return true;
}

bool CFtpCopyRun::OpenFirmwareFolder() {
    const std::string directory = Format("%s/firmware", m_settings.deviceName);
    Trace("Navigating to %s", directory);
    EnterStep(FtpCopyStep::OpeningFolder);
    StepStarted(kStepFolder);
    const DWORD error = m_client.ChangeDirectory(directory);
    if (Cancelled()) return false;
    if (error != ERROR_SUCCESS) {
        End(kStepFolder, error, true);
        return false;
    }
    return true;
}

bool CFtpCopyRun::ListFirmwareFolder() {
    EnterStep(FtpCopyStep::Listing);
    StepStarted(kStepList);
    FtpListing listing;
    const DWORD error = m_client.List(listing);
    if (Cancelled()) return false;
    for (const std::string& line : listing.unreadable) Report(IDS_FTP_UNREADABLE_ENTRY, PrintableName(line));
    if (error != ERROR_SUCCESS) {
        ReportDetail();
        End(kStepList, error, true);
        return false;
    }
    EnterStep(FtpCopyStep::ReadingListing);
    ChooseNewerFiles(listing.entries);
    return !Cancelled();
}

void CFtpCopyRun::ChooseNewerFiles(const std::vector<FtpEntry>& entries) {
    for (const FtpEntry& entry : entries) {
        // Directories, links and whatever else the server does not call a file are passed by.
        if (entry.kind != FtpEntry::File) continue;
        Trace(IDS_FOUND_FILE, PrintableName(entry.name));
        if (!m_files.CollectNewer(entry.name, m_downloadList)) Report(IDS_REFUSED_FILE_NAME, PrintableName(entry.name));
    }
    // Release notes alone are not fetched again when the folder has them.
    if (m_downloadList.size() == 1 && m_files.HasReleaseNotesFile() &&
        EqualsNoCase(m_downloadList[0], LoadString(IDS_RELEASE_NOTES_FILE))) {
        m_downloadList.clear();
    }
    FtpCopyEvent listed;
    listed.kind = FtpCopyEvent::Listed;
    listed.names = m_downloadList;
    m_events.Post(std::move(listed));
}

bool CFtpCopyRun::CopyFile(const std::string& name) {
    // A failed copy names its file: "No space left on device" alone does not say which.
    const std::string step = Format(kStepCopyFile, PrintableName(name));
    for (int tries = 1;; ++tries) {
        if (Cancelled()) return false;
        EnterStep(FtpCopyStep::Copying);
        StepStarted(step);
        std::unique_ptr<CFtpDownloadedFile> file;
        DWORD error = m_client.Fetch(name, JoinFolder(m_settings.folder, name), file);
        if (Cancelled()) return false;
        if (error == ERROR_FILE_NOT_FOUND) {
            // A file the server no longer has: said, and the run goes on with the next.
            m_result = error;
            ReportError(IDS_COMPLETED_WITH_ERROR, step, error, GetErrorText(error));
            Post(FtpCopyEvent::Failed, name);
            Report(IDS_UNABLE_TO_COPY_FILE, name);
            return true;
        }
        if (error != ERROR_SUCCESS) {
            ReportDetail();
            End(step.c_str(), error, true);
            return false;
        }
        error = CheckAndPlace(name, *file);
        if (error == ERROR_SUCCESS) return true;
        if (Cancelled()) return false;
        if (tries == MAX_TRIES) {
            // A file that could not be put in place is a failure of the run, even when the
            // others arrive.
            m_result = error;
            Post(FtpCopyEvent::Failed, name);
            Report(IDS_UNABLE_TO_COPY_FILE, name);
            return true;
        }
    }
}

DWORD CFtpCopyRun::CheckAndPlace(const std::string& name, CFtpDownloadedFile& file) {
    const std::string& localPath = file.GetTargetPath();
    if (EqualsNoCase(GetExtension(name), ".hex")) {
        if (!VerifyHexFile(file.GetTempPath(), nullptr)) {
            const DWORD error = GetLastError();
            Log(IDS_FILE_VERIFICATION_FAILED, localPath);
            return error;
        }
        Log(IDS_VERIFICATION_SUCCEEDED, localPath);
    }
    // Renamed and told as one step against a cancel: what is in the folder is what the window
    // counts as copied.
    DWORD error = ERROR_CANCELLED;
    m_events.WhileOpen([&] {
        if (!file.Commit()) {
            error = GetLastError();
            ReportError(IDS_API_FAILED, "rename", localPath, error, GetErrorText(error));
            return;
        }
        error = ERROR_SUCCESS;
        ++m_copied;
        Post(FtpCopyEvent::Copied, name);
        Report(IDS_COPIED_FILE, name);
    });
    return error;
}

void CFtpCopyRun::End(const char* step, DWORD code, bool force) {
    if (m_settings.trace) Post(FtpCopyEvent::Log, FinishTraceLine(step, m_step, code, force));
    // A success does not replace a failure of the run.
    if (code != ERROR_SUCCESS || m_result == ERROR_SUCCESS) m_result = code;
    if ((force || code != ERROR_SUCCESS) && !m_failureShown) {
        Report(IDS_COMPLETED_WITH_ERROR, step, code, GetErrorText(code));
    }
    // The connection goes before the window hears of the end.
    m_client.Close();
    FtpCopyEvent end;
    end.kind = FtpCopyEvent::End;
    end.code = m_result;
    m_events.Post(std::move(end));
}

bool CFtpCopyRun::Cancelled() const { return m_events.IsClosed() || m_client.IsCancelled(); }

void CFtpCopyRun::EnterStep(FtpCopyStep step) {
    m_step = step;
    FtpCopyEvent event;
    event.kind = FtpCopyEvent::Step;
    event.step = step;
    m_events.Post(std::move(event));
}

void CFtpCopyRun::ReportDetail() {
    if (!m_client.FailureDetail().empty()) Post(FtpCopyEvent::Report, m_client.FailureDetail());
}

void CFtpCopyRun::StepStarted(const std::string& step) { Trace(IDS_STEP_STARTED, step); }

void CFtpCopyRun::Post(FtpCopyEvent::Kind kind, std::string text) {
    FtpCopyEvent event;
    event.kind = kind;
    event.text = std::move(text);
    m_events.Post(std::move(event));
}

template <class... A>
void CFtpCopyRun::Report(TextOrId textOrId, A&&... args) {
    Post(FtpCopyEvent::Report, Format(textOrId, std::forward<A>(args)...));
}

template <class... A>
void CFtpCopyRun::ReportError(TextOrId textOrId, A&&... args) {
    Post(FtpCopyEvent::ReportError, Format(textOrId, std::forward<A>(args)...));
}

template <class... A>
void CFtpCopyRun::Log(TextOrId textOrId, A&&... args) {
    Post(FtpCopyEvent::Log, Format(textOrId, std::forward<A>(args)...));
}

template <class... A>
void CFtpCopyRun::Trace(TextOrId textOrId, A&&... args) {
    if (m_settings.trace) Log(textOrId, std::forward<A>(args)...);
}
