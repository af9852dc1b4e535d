#include "cli/Session.h"
#include "machines/MachineFactories.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cli/Commands.h"
#include "cli/Interrupts.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "frontend/ContactOutcome.h"
#include "frontend/LoaderDialogRun.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "frontend/UnitSerial.h"
#include "serial/StablePortName.h"
#include "text/ErrorText.h"
#include "text/MessageTable.h"
#include "text/Messages.h"

std::optional<double> ParseTimeoutSeconds(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno only on a range error and does not clear it, so an old value would look
    // like a failure.
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // The end pointer shows how far the number went: at the start nothing was read, and before the
    // terminator something follows it, as in "5x".
    if (errno != 0 || end == text.c_str() || *end != '\0') return std::nullopt;
    // The upper limit keeps seconds * 1000 within a DWORD for the callers that convert to
    // milliseconds.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxTimeoutSeconds) return std::nullopt;
    return seconds;
}

std::string ResolvePortArgument(const std::string& name) { return ResolveStablePortName(name); }

namespace {

// What the contact found: the unit, its line speed and the revision of every part.
CJsonObject ContactFields(const CModel& model, const std::string& device) {
    std::vector<std::string> fpga;
    for (DWORD revision : model.FpgaRevisions.Values()) fpga.push_back(FormatRevision(revision));
    return CJsonObject()
        .Add("port", model.Port.Get())
        .Add("device", device)
        .Add("serialNumber", JsonSerialNumber(model.SerialNumber.Get()))
        .Add("firmwareStatus", static_cast<unsigned>(model.FirmwareStatus.Get()))
        .Add("speed", static_cast<unsigned>(model.m_port.GetSpeed()))
        .Add("mcu", FormatRevision(model.McuRevision.Get()))
        .Add("svga", FormatRevision(model.SvgaRevision.Get()))
        .Add("fpga", fpga);
}

}  // namespace

// Looks at the five characters before the first space or colon. In "QueryRevisionState Send" the
// space is at index 18 and the compare starts at 13, on "State". The test for at least 5 keeps the
// subtraction from wrapping below zero.
bool IsTraceLine(const std::string& line) {
    const size_t end = line.find_first_of(" :");
    return end != std::string::npos && end >= 5 && line.compare(end - 5, 5, "State") == 0;
}

CCliSession::CCliSession(std::string name, const std::vector<std::string>& args)
    : m_name(std::move(name)), m_options(m_name, args) {
    // A command that streams its run: every event from here on, and a result even for a
    // refusal of its options.
    SetJsonStream(m_name != "status" && m_options.Has("--json"));
    SetMessageBoxHandler(&m_boxes);
    m_model = std::make_unique<CModel>(m_settings, J3MachineFactory());
    m_model->m_port.SetLinkFactory(&m_tap);
    m_frame = std::make_unique<CCliFrame>(*m_model);
    m_boxes.SetFrame(m_frame.get());
    // A signal wakes the loop on its own thread; the frame then stops a contact that is under
    // way, and a task sees it in RunTask.
    m_frame->SetInterruptHandler([this] {
        if (m_inContact && m_model->m_pContactMachine) m_model->m_pContactMachine->ClosePort();
    });
    Interrupts::SetWake([this] { m_loop.Post(m_frame->GetHwnd(), kInterruptMessage, 0, 0); });
}

CCliSession::CInterruptStart::CInterruptStart() { Interrupts::Start(); }

CCliSession::~CCliSession() {
    Interrupts::SetWake({});
    if (m_model) m_model->ClosePort();
    if (m_model) AttachServiceHistory(*m_model, nullptr);
    m_boxes.SetFrame(nullptr);
    m_frame.reset();
    m_model.reset();
    SetMessageBoxHandler(nullptr);
}

std::optional<int> CCliSession::Prepare() {
    if (!m_options.Ok()) {
        CliError("j3cli %s: %s\n", m_name.c_str(), m_options.Error().c_str());
        return kExitUsage;
    }
    const std::string timeoutText = m_options.Value("--timeout").value_or("20");
    const std::optional<double> timeoutSeconds = ParseTimeoutSeconds(timeoutText);
    if (!timeoutSeconds) {
        CliError("j3cli %s: --timeout needs a number of seconds above 0 and up to %u, not \"%s\"\n", m_name.c_str(),
                 kMaxTimeoutSeconds, timeoutText.c_str());
        return kExitUsage;
    }
    m_timeoutSeconds = *timeoutSeconds;
    std::optional<WORD> unitSerial;
    if (m_options.Has("--unit-serial")) {
        // One number names one unit: a second one would silently win.
        const std::vector<std::string> given = m_options.Values("--unit-serial");
        if (given.size() > 1) {
            CliError("j3cli %s: --unit-serial is given %zu times; give the unit's serial number once\n", m_name.c_str(),
                     given.size());
            return kExitUsage;
        }
        unitSerial = ParseUnitSerial(given.front());
        if (!unitSerial) {
            CliError("j3cli %s: --unit-serial: %s\n", m_name.c_str(), DescribeBadUnitSerial(given.front()).c_str());
            return kExitUsage;
        }
    }
    CModel& model = *m_model;
    model.LoadSettings();  // read only: the command line never saves the user's settings
    if (auto port = m_options.Value("--port")) model.Port.Set(ResolvePortArgument(*port));
    if (auto log = m_options.Value("--wire-log")) {
        std::string error;
        m_wireLog.SetFaultReport([this, path = *log](const std::string& reason) {
            NoteRunFault("j3cli " + m_name + ": the wire log " + path + " cannot be written in full: " + reason +
                         "; the log is incomplete");
        });
        if (log->empty() || !m_wireLog.Open(*log, error)) {
            CliError("j3cli %s: the wire log %s cannot be written: %s\n", m_name.c_str(), log->c_str(),
                     log->empty() ? "no file name given" : error.c_str());
            return kExitFailed;
        }
        m_monitor.SetForward(&m_wireLog);
        m_tap.SetKeepPurged(true);
    }
    if (!m_options.Has("--no-history")) {
        const std::string path = m_options.Value("--history").value_or(ServiceHistoryPath(model.HistoryFile.Get()));
        m_history = std::make_unique<CServiceHistoryFile>(path, "j3cli",
                                                          [this](const std::string& text) { RecordNotWritten(text); });
        m_history->SetWaitNotice([this](const std::string& text) { CliStatus("j3cli " + m_name + ": " + text); });
        // A signal ends a wait for the history's lock at once, as it ends every other wait.
        m_history->SetStopFd(Interrupts::WakeFd());
        AttachServiceHistory(model, m_history.get());
    }
    if (m_options.Has("--verbose")) model.VerboseLogging.Set(1);
    if (m_options.Has("--trace")) {
        model.Trace.Set(1);
        // The machines hand their status lines to the same sink; the frame prints those already.
        model.m_pContactMachine->SetTraceSink([](const std::string& line) {
            if (IsTraceLine(line)) CliError("%s\n", line.c_str());
        });
    }
    if (model.Port.Get().empty()) {
        CliError("j3cli %s: no serial port: give --port (see \"j3cli ports\") or choose one in j3util\n",
                 m_name.c_str());
        return kExitNoPort;
    }
    // The unit that the contact finds on the port carries it: in the names and lines of its
    // configuration files and in every record of the service history.
    if (unitSerial) model.ExpectUnitSerial(*unitSerial);
    return std::nullopt;
}

void CCliSession::RecordNotWritten(const std::string& text) {
    if (m_historyFault.empty()) m_historyFault = text;
    EmitEvent("history", CJsonObject().Add("written", false).Add("error", text));
    // A line that must keep its record fails the run once the job has ended.
    if (m_options.Has("--require-history"))
        NoteRunFault("j3cli " + m_name + ": " + text);
    else
        CliStatus("j3cli " + m_name + ": " + text);
}

bool CCliSession::Interrupted() const { return Interrupts::Received() != 0; }

int CCliSession::ReportInterrupted(const std::string& what) {
    CliError("j3cli %s: %s on %s was cancelled by %s\n", m_name.c_str(), what.c_str(), PortName().c_str(),
             Interrupts::Name());
    return Interrupts::ExitCode();
}

int CCliSession::Contact() { return ContactRun(true); }

int CCliSession::FinishContact() { return ContactRun(false); }

int CCliSession::ContactRun(bool start) {
    CModel& model = *m_model;
    m_inContact = true;
    const DWORD timeoutMs = static_cast<DWORD>(m_timeoutSeconds * 1000);
    if (!Interrupted()) m_contact = start ? RunContact(model, timeoutMs) : AwaitContact(model, timeoutMs);
    m_inContact = false;
    if (Interrupted()) return ReportInterrupted("the search for the " + model.GetDeviceName());
    const char* name = m_name.c_str();
    const char* port = model.Port.Get().c_str();
    switch (m_contact.outcome) {
        case ContactOutcome::Ready:
            if (IsJsonStream()) EmitEvent("contact", ContactFields(model, m_contact.device));
            return kExitOk;
        case ContactOutcome::NoAnswer:
            CliError("j3cli %s: %s on %s: no answer at any speed within %g s\n", name,
                     Format(IDS_NOT_RESPONDING, model.GetDeviceName()).c_str(), port, m_timeoutSeconds);
            return kExitNoAnswer;
        case ContactOutcome::Incomplete:
            CliError(
                "j3cli %s: the %s on %s answered, but its revisions were not all read within %g s; "
                "give a longer --timeout\n",
                name, m_contact.device.c_str(), port, m_timeoutSeconds);
            return kExitFailed;
        case ContactOutcome::OpenFailed:
            // The contact's last status line says why. The frame has shown it already with
            // --verbose, and always for a contact a task began (the port had been open, so
            // every line since was shown, and the last status may be a later one): the same
            // line twice tells nothing more.
            if (start && !m_frame->LastShownIs(m_frame->LastStatus()))
                CliError("j3cli %s: %s\n", name, CCliFrame::ForTerminal(m_frame->LastStatus()).c_str());
            return kExitOpenFailed;
        case ContactOutcome::Failed:
            CliError("j3cli %s: %s on %s: %s\n", name, model.GetDeviceName().c_str(), port,
                     ResultLine(m_contact.result).c_str());
            return kExitFailed;
        case ContactOutcome::UnknownIdentity:
            CliError("j3cli %s: the device on %s answered with an identity that is not recognised\n", name, port);
            return kExitFailed;
        case ContactOutcome::UnexpectedDevice:
            CliError("j3cli %s: the device on %s is a %s, not a %s; nothing was done\n", name, port,
                     m_contact.device.c_str(), model.GetDeviceName().c_str());
            return kExitUnexpectedDevice;
    }
    return kExitFailed;
}

CResult CCliSession::RunTask(IStateMachine& machine) {
    // Every state of a task waits on its own timer, so a run always ends; the loop's limit is
    // only a guard against a machine that stops driving itself. Only a search for the unit has
    // no end of its own (the loader's contact polls until something answers).
    constexpr DWORD kTaskGuardMs = 6u * 60 * 60 * 1000;
    // Polls go out at least every 5 s, and a cancelled run ends at its next send.
    constexpr DWORD kCancelGuardMs = 15000;
    // A cancelled run that takes longer than this to end is told of.
    constexpr DWORD kCancelNoticeMs = 1000;
    constexpr UINT_PTR kWatchTimer = 0x5EA;
    m_monitor.BeginTask();
    m_searchTimedOut = false;
    const auto searchTooLong = [&] {
        const std::optional<double> searching = m_monitor.SearchSeconds();
        return searching && *searching >= m_timeoutSeconds;
    };
    // The frame ignores this timer; it only makes the loop look at the search often enough.
    SetTimer(m_frame->GetHwnd(), kWatchTimer, 200);
    bool finished = m_loop.RunUntil([&] { return machine.IsFinished() != FALSE || searchTooLong() || Interrupted(); },
                                    kTaskGuardMs) &&
                    machine.IsFinished() != FALSE;
    if (!finished && Interrupted()) {
        // The task is cancelled as its dialog's Cancel button does, and ends as it ends one. A
        // capture takes the rest of a picture the unit cannot stop sending (up to 270 s), so the
        // next command finds the line free; a second signal ends the wait at once.
        const CResult why = CResult::Signalled(Interrupts::Received());
        machine.CancelWith(why);
        Interrupts::TakeSignals();  // the one that cancelled
        bool again = false;
        const auto ended = [&] {
            again = again || !Interrupts::TakeSignals().empty();
            return machine.IsFinished() != FALSE || again;
        };
        if (!m_loop.RunUntil(ended, kCancelNoticeMs) && !again) {
            CliStatus("j3cli " + m_name + ": waiting for the " + m_model->GetDeviceName() +
                      " to finish sending; signal again to stop waiting");
            m_loop.RunUntil(ended, kTaskGuardMs);
        }
        KillTimer(m_frame->GetHwnd(), kWatchTimer);
        return why;
    }
    if (!finished && searchTooLong()) {
        m_searchTimedOut = true;
        m_searchStep = m_monitor.BeforeSearch();
        machine.CancelWith(SearchTimeout());
        finished = m_loop.RunUntil([&] { return machine.IsFinished() != FALSE; }, kCancelGuardMs);
    }
    KillTimer(m_frame->GetHwnd(), kWatchTimer);
    if (!finished) {
        const CResult stuck = CResult::TimedOut("the " + m_name + " to end", kTaskGuardMs, PortName());
        machine.CancelWith(stuck);
        return stuck;
    }
    if (m_searchTimedOut) return SearchTimeout();
    // A finish that was never announced carries no result: it cannot count as a success.
    return m_frame->TaskFinished() ? m_model->GetLastMachineResult() : CResult::Program(ERROR_INVALID_DATA);
}

void CCliLoaderView::AppendLogLine(const std::string& line) {
    const bool trace = m_model.Trace.Get() != 0 && IsTraceLine(line);
    if (trace || m_model.VerboseLogging.Get() != 0) CliStatus(CCliFrame::ForTerminal(line));
}

void CCliSession::ShowStatus(const std::string& text) { SendTextMessage(m_frame->GetHwnd(), WM_STATUS_LINE, text); }

CResult CCliSession::SearchTimeout() const {
    const std::string& device = m_model->GetDeviceName();
    std::string step;
    if (m_searchStep.empty())
        step = "the " + device + " at the start of the " + m_name;
    else if (m_searchStep == "#LDM;")
        step = "the " + device + "'s boot loader after \"#LDM;\"";
    else if (m_searchStep == "#RST;" || m_searchStep.find("-byte ") != std::string::npos)
        step = "the " + device + " after its reset (last sent: " + m_searchStep + ")";
    else
        step = "the " + device + " after \"" + m_searchStep + "\"";
    return CResult::TimedOut("an answer to \"=;\" at any speed from " + step,
                             static_cast<DWORD>(m_timeoutSeconds * 1000), PortName());
}

int CCliSession::ReportTaskFailure(const char* what, const CResult& result) {
    NoteRunEnd(ResultEnd(result));
    if (result.IsCancel() || Interrupted()) return ReportInterrupted(what);
    if (result.kind == ResultKind::TimedOut) {
        CliError("j3cli %s: %s %s\n", m_name.c_str(), what, ResultText(result).c_str());
        return kExitNoAnswer;
    }
    if (result.kind == ResultKind::UnitLost) {
        CliError("j3cli %s: %s failed: %s\n", m_name.c_str(), what, ResultText(result).c_str());
        return kExitFailed;
    }
    CliError("j3cli %s: %s on %s failed: %s\n", m_name.c_str(), what, PortName().c_str(), ResultLine(result).c_str());
    return kExitFailed;
}
