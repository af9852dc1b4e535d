#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/QSettingsBackend.h"
#include "app/ServiceHistoryFile.h"
#include "cli/Arguments.h"
#include "cli/CliFrame.h"
#include "cli/LinkMonitor.h"
#include "cli/WireLog.h"
#include "frontend/ContactOutcome.h"
#include "frontend/LoaderDialogRun.h"
#include "model/IStateMachine.h"
#include "model/Model.h"
#include "platform/MessageBox.h"
#include "platform/ThreadLoop.h"
#include "serial/LinkTap.h"

// The loop cannot take waits of 0xFFFFFFFF ms or more ("no limit").
constexpr unsigned kMaxTimeoutSeconds = 4294967;

// The whole text must be a finite number of seconds in range: "5x", "nan" or "1e300" would
// otherwise become a time-out of 5 s or of none at all.
std::optional<double> ParseTimeoutSeconds(const std::string& text);
// Trace lines begin with the state's name: "QueryRevisionState Send ..." or "...State::ChangeSpeed".
bool IsTraceLine(const std::string& line);

// The loader dialog on a terminal, for a CLoaderDialogRun: its status lines reach stderr
// through the frame already, so of its log only the trace lines (--trace) and, with
// --verbose, the rest are shown.
class CCliLoaderView final : public ILoaderDialogView {
public:
    explicit CCliLoaderView(const CModel& model) : m_model(model) {}
    void AppendLogLine(const std::string& line) override;
    void SetTitle(const std::string&) override {}
    void SetProgressRange(DWORD) override {}
    void SetProgressPosition(DWORD) override {}
    void SetRateText(const std::string&) override {}
    bool ShowsRate() const override { return false; }
    void SetButtonText(const std::string&) override {}
    bool HasCloseButton() const override { return false; }
    void BeginWait() override {}
    void EndWait() override {}
    void EndDialog(int) override {}

private:
    const CModel& m_model;
};

// A port as given on the command line, made into one the port can open (a bare by-id name).
std::string ResolvePortArgument(const std::string& name);

// One j3cli command that talks to the unit: the options every such command takes (--port,
// --timeout, --wire-log, --verbose, --trace), the loop, the model with the user's settings
// (never saved) and the frame, and the contact run that must come before any task. Every byte
// on the line passes the session's monitor, and the wire log when one is asked for.
class CCliSession {
public:
    // name is the command as the user typed it ("config save"), for messages.
    // The command's options are its row of AllCommands() with the unit options.
    CCliSession(std::string name, const std::vector<std::string>& args);
    ~CCliSession();
    CCliSession(const CCliSession&) = delete;
    CCliSession& operator=(const CCliSession&) = delete;

    // Checks the options and sets up the model; an exit code on failure (reported), else nullopt.
    std::optional<int> Prepare();
    // Opens the port and finds the unit; kExitOk only when a J3 answered and all its revisions
    // were read. Failures are reported on stderr.
    int Contact();
    // As Contact, for a contact run that a task began at its end (a send of firmware that left
    // the unit in its boot loader): waits for it and reports it, without beginning another.
    int FinishContact();
    const ContactReport& LastContact() const { return m_contact; }
    // Runs a task machine that has been started until it finishes; its result. A search for
    // the unit within the task (polls of "=;" that get no identity) is bounded by --timeout: the
    // run is then cut short as a cancel cuts it, and ends timed out; a signal cancels it.
    CResult RunTask(IStateMachine& machine);
    // A status line of the command's own, shown as the machines' are.
    void ShowStatus(const std::string& text);
    // Reports a failed task result on stderr: what failed, on which port, and what happened,
    // or which step searched for the unit in vain. The exit code for it.
    int ReportTaskFailure(const char* what, const CResult& result);
    // The first record of the service history that could not be written; empty when none.
    const std::string& HistoryFault() const { return m_historyFault; }
    // Set by RunTask when it cancelled a search that ran out of time.
    bool SearchTimedOut() const { return m_searchTimedOut; }

    const CArguments& Options() const { return m_options; }
    CModel& Model() { return *m_model; }
    CCliFrame& Frame() { return *m_frame; }
    IMessageLoop& Loop() { return m_loop; }
    const std::string& Name() const { return m_name; }
    const std::string& PortName() const { return m_model->Port.Get(); }
    const CLinkMonitor& Monitor() const { return m_monitor; }
    double TimeoutSeconds() const { return m_timeoutSeconds; }

    // Set when a signal cancelled the run (see Interrupts.h).
    bool Interrupted() const;
    // Reports that a signal cancelled what, on the session's port; the exit code for it.
    int ReportInterrupted(const std::string& what);

private:
    // What a search for the unit that ran past --timeout waited for, and how long.
    CResult SearchTimeout() const;
    // A record of the service history that could not be written: said, and a JSON event; with
    // --require-history a fault of the run.
    void RecordNotWritten(const std::string& text);
    // start: begin the contact run, else wait for the one under way.
    int ContactRun(bool start);

    // First, before any member can make a thread: the signals are blocked in all of them.
    struct CInterruptStart {
        CInterruptStart();
    } m_interruptStart;
    std::string m_name;
    CArguments m_options;
    bool m_inContact = false;
    double m_timeoutSeconds = 20;
    bool m_searchTimedOut = false;
    std::string m_searchStep;
    // The line's observers outlive the model, whose port holds the tapped link.
    CWireLog m_wireLog;
    CLinkMonitor m_monitor;
    CLinkTapFactory m_tap{nullptr, m_monitor, false};
    CThreadLoop m_loop;
    CMessageLoopScope m_loopScope{m_loop};
    CCliMessageBox m_boxes;
    CQSettingsBackend m_settings;
    // The service history outlives the model that records in it.
    std::unique_ptr<CServiceHistoryFile> m_history;
    std::string m_historyFault;
    std::unique_ptr<CModel> m_model;
    std::unique_ptr<CCliFrame> m_frame;
    ContactReport m_contact;
};
