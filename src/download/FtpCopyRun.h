#pragma once
#include <string>
#include <vector>

#include "download/FtpClient.h"
#include "platform/WorkerEvents.h"
#include "text/Format.h"

class CFirmwareFiles;

// The steps of a copy run as its trace lines number them.
enum class FtpCopyStep : int {
    Starting = 0,
    Connecting = 1,
    OpeningFolder = 2,
    Listing = 3,
    ReadingListing = 4,
    Copying = 5,
};

// What a run tells the window that shows it, in the order it happened.
struct FtpCopyEvent {
    enum Kind {
        Step,         // the run moved on to `step`
        Log,          // `text` for the log alone
        Report,       // `text` for the log and the status bar
        ReportError,  // `text` for the log and the status bar's verbose line
        Listed,       // `names`: the files the run copies
        Copied,       // `text`: a file of the list that is now in the folder
        Failed,       // `text`: one that could not be copied
        End,          // the run is over with `code`, the connection closed
    };
    Kind kind = Log;
    std::string text;
    std::vector<std::string> names;
    FtpCopyStep step = FtpCopyStep::Starting;
    DWORD code = 0;
};

// What a run needs of the settings, read on the GUI thread before it starts: the worker reads
// none itself.
struct FtpCopySettings {
    std::string server;      // the FtpServer setting
    std::string deviceName;  // the server's firmware directory is "<device>/firmware"
    std::string folder;      // the local firmware folder
    std::string serverHint;  // where the user changes the server
    bool trace = false;
    FtpTimeouts timeouts;
};

// One copy run, on its worker thread, step by step: remove what killed runs left, connect,
// change to the firmware directory, list it, let the file set choose the newer files, and fetch
// each into a temporary file, check it (a ".hex" file is fetched at most three times) and rename
// it into place; then close the connection. Everything it shows goes to `events`. Once the
// window closes them (a cancel), the run stops at its next step without a word, and no file is
// renamed into place after the close.
class CFtpCopyRun {
public:
    CFtpCopyRun(FtpCopySettings settings, const CFirmwareFiles& files, CWorkerEvents<FtpCopyEvent>& events);

    void Run();
    // Any thread: ends the request under way at once.
    void Cancel() { m_client.Cancel(); }

private:
    void RemoveLeftovers();
    bool OpenSession();
    bool Connect();
    bool OpenFirmwareFolder();
    bool ListFirmwareFolder();
    void ChooseNewerFiles(const std::vector<FtpEntry>& entries);
    // False when the run ended with it.
    bool CopyFile(const std::string& name);
    // A fetched file passes its check and is renamed into place: 0, else the reason
    // (ERROR_CANCELLED when the run was cancelled first).
    DWORD CheckAndPlace(const std::string& name, CFtpDownloadedFile& file);
    // The run's end: the failure said unless it was already, the connection closed.
    void End(const char* step, DWORD code, bool force);
    bool Cancelled() const;

    void EnterStep(FtpCopyStep step);
    // The step is under way: a trace line names it.
    void StepStarted(const std::string& step);
    // What the last request left in words (a size that did not match, a server too slow).
    void ReportDetail();
    // A line as it is; the helpers below format theirs.
    void Post(FtpCopyEvent::Kind kind, std::string text);
    template <class... A>
    void Report(TextOrId textOrId, A&&... args);
    template <class... A>
    void ReportError(TextOrId textOrId, A&&... args);
    template <class... A>
    void Log(TextOrId textOrId, A&&... args);
    template <class... A>
    void Trace(TextOrId textOrId, A&&... args);

    const FtpCopySettings m_settings;
    const CFirmwareFiles& m_files;
    CWorkerEvents<FtpCopyEvent>& m_events;
    CFtpClient m_client;
    FtpCopyStep m_step = FtpCopyStep::Starting;
    DWORD m_result = ERROR_SUCCESS;
    bool m_failureShown = false;  // End need not repeat it
    std::vector<std::string> m_downloadList;
    unsigned m_copied = 0;
};

// The trace line of a run's end (or its cancel) at a step, with its code.
std::string FinishTraceLine(const char* step, FtpCopyStep at, DWORD code, bool force);

// folder + "/" + name, a trailing separator of the folder dropped first.
std::string JoinFolder(const std::string& folder, const std::string& name);
