#include "frontend/LoaderDialogRun.h"

#include "frontend/FirmwareChoices.h"
#include "frontend/LoaderRunEnd.h"
#include "frontend/ProgramLines.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

#include <algorithm>

namespace {

constexpr int kEndSucceeded = 1;
constexpr int kEndFailed = 2;
// The dialog's own timer: once a second while the load runs.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 1000;

// The file the loader of `kind` sends: the model's entry for it.
std::string LoaderFile(const CModel& model, int kind, int slot) {
    if (kind == CModel::LOADER_MCU) return model.McuFirmwareFile.Get().path;
    if (kind == CModel::LOADER_SVGA) return model.SvgaFirmwareFile.Get().path;
    if (slot >= 0 && slot < 5) return model.FpgaFirmwareFiles.Get(slot).path;
    return {};
}

}  // namespace

CLoaderDialogRun::CLoaderDialogRun(CModel& model, int kind, int slot, ILoaderDialogView& view, HWND parent)
    : m_model(model),
      m_kind(kind),
      m_slot(slot),
      m_view(view),
      m_meter(LoaderBlockBytes(kind), LOADER_PROGRESS_BYTES, LoaderBlockName(kind)) {
    SetParent(GetHwnd(), parent);
}

CLoaderDialogRun::~CLoaderDialogRun() { Hidden(); }

void CLoaderDialogRun::Log(const std::string& line) {
    m_view.AppendLogLine(line);
    // The line is passed as an argument, not as the format, so a percent sign in it is not taken
    // for a placeholder.
    DisplayStatus("%s", line);
}

void CLoaderDialogRun::LogVerbose(const std::string& line) {
    m_view.AppendLogLine(line);
    DisplayVerboseStatus("%s", line);
}

void CLoaderDialogRun::Initialize() {
    Log(GetProgramRevisionLine());
    Log(GetOsVersionText());
    Log(Format(IDS_MCU_REVISION_STATUS, m_model.GetDeviceName(), FormatRevision(m_model.McuRevision.Get()),
               m_model.m_port.GetSpeed()));
}

void CLoaderDialogRun::Subscribe() {
    m_model.ProgressPosition.Subscribe(GetHwnd());
    m_model.ProgressRange.Subscribe(GetHwnd());
    m_model.MachineFinished.Subscribe(GetHwnd());
    m_subscribed = true;
}

void CLoaderDialogRun::Unsubscribe() {
    // Allows calls from both Hidden and the destructor, and for a dialog that was never shown.
    if (!m_subscribed) return;
    m_model.ProgressPosition.Unsubscribe(GetHwnd());
    m_model.ProgressRange.Unsubscribe(GetHwnd());
    m_model.MachineFinished.Unsubscribe(GetHwnd());
    m_subscribed = false;
}

void CLoaderDialogRun::Shown() {
    if (m_machine != nullptr || m_ended) return;
    m_machine = m_model.CreateLoaderMachine(m_kind, m_slot);
    Subscribe();
    // The bar starts empty: the model still holds the last load's progress until this one's
    // machine starts.
    m_view.SetProgressRange(1);
    m_view.SetProgressPosition(0);
    if (m_machine == nullptr) {
        // Nothing was loaded, so the dialog must not end as a success when it is closed.
        m_noMachine = true;
        m_runResult = CResult::Cancelled();
        Log(LoadString(IDS_LOAD_NOT_STARTED));
        m_view.SetButtonText(LoadString(IDS_CLOSE));
        return;
    }
    if (!m_machine->IsFinished()) return;
    m_view.SetTitle(Format(IDS_SENDING_FIRMWARE, m_machine->GetName()));
    // The program is ending (the next load of a chain whose last one ended as the signal came):
    // nothing of this one goes out.
    if (const int signalNumber = ExitRequestSignal(); signalNumber != 0) {
        m_exitSignal = signalNumber;
        m_runResult = CResult::Signalled(signalNumber);
        Log(Format(IDS_LOAD_CANCELLED, Name()));
        End(kEndFailed);
        return;
    }
    m_view.BeginWait();
    m_job = std::make_unique<CServiceJob>(m_model, "load");
    m_job->SetLoad(m_kind, m_slot, LoaderFile(m_model, m_kind, m_slot));
    m_started = true;
    m_exitScope.emplace(*this);
    SetTimer(GetHwnd(), kTickTimer, kTickMs);
    m_ticking = true;
    ILoaderStateMachine* machine = m_machine;
    machine->Start(GetHwnd());
    // A start that prepared its image has set its own range and position by now; take them
    // even when they equal the last load's and so fired nothing.
    if (m_machine == machine && !m_ended && m_runResult.Succeeded() && !machine->IsFinished()) {
        m_meter.OnRange(m_model.ProgressRange.Get());
        m_view.SetProgressRange(m_model.ProgressRange.Get());
        m_view.SetProgressPosition(m_model.ProgressPosition.Get());
    }
}

void CLoaderDialogRun::StopTicks() {
    if (!m_ticking) return;
    KillTimer(GetHwnd(), kTickTimer);
    m_ticking = false;
}

std::string CLoaderDialogRun::Name() const { return ItemRowName(LoaderItem(m_kind, m_slot)); }

void CLoaderDialogRun::OnTick() {
    if (!IsRunning()) return StopTicks();
    const DWORD left = m_machine->GetWaitLeftMs();
    if (left >= 1000) {
        m_view.SetRateText(Format(IDS_WAIT_LEFT, FormatDuration((left + 999) / 1000)));
        m_waitShown = true;
    } else if (m_waitShown) {
        m_waitShown = false;
        if (m_view.ShowsRate()) m_view.SetRateText(m_meter.RateText());
    }
}

LoaderRunResult CLoaderDialogRun::Outcome() const {
    LoaderRunResult outcome;
    outcome.result = m_runResult;
    outcome.dataSent = m_highestPosition > 0;
    if (m_ended)
        outcome.end = m_endResult;
    else
        outcome.end =
            !m_noMachine && m_started && m_machine != nullptr && m_machine->IsFinished() && m_runResult.Succeeded()
                ? kEndSucceeded
                : kEndFailed;
    return outcome;
}

void CLoaderDialogRun::Hidden() {
    StopTicks();
    Unsubscribe();
    m_exitScope.reset();
    // A load cut short by closing the dialog.
    FinishJob(m_runResult.IsCancel() ? m_runResult : CResult::Cancelled());
    if (m_machine == nullptr) return;
    ILoaderStateMachine* machine = m_machine;
    m_machine = nullptr;
    machine->Release();
}

void CLoaderDialogRun::FinishJob(const CResult& result) {
    if (!m_job) return;
    // The bytes the machine read and sent, not the file as it may stand on the disk by now.
    if (m_machine != nullptr && !m_job->IsFinished()) m_job->Record().fileSha256 = m_machine->GetFileSha256();
    m_job->Finish(result);
}

void CLoaderDialogRun::End(int result) {
    if (m_ended) return;
    m_ended = true;
    m_endResult = result;
    StopTicks();
    m_view.EndDialog(result);
}

void CLoaderDialogRun::CloseRequest() {
    if (m_noMachine) return End(kEndFailed);
    if (m_machine == nullptr) return End(kEndSucceeded);
    if (m_machine->IsFinished()) return End(m_runResult.Succeeded() ? kEndSucceeded : kEndFailed);
    const std::string name = Name();
    if (!m_cancelQuestion.Ask(GetHwnd(), Format(IDS_CONFIRM_CANCEL_LOAD, name, name))) return;
    // The load may have ended while the question was open: then its own end stands, and a
    // signal, which wants the dialog gone, closes it with that end.
    if (!IsRunning()) {
        if (m_exitSignal != 0 && m_machine != nullptr) End(m_runResult.Succeeded() ? kEndSucceeded : kEndFailed);
        return;
    }
    Cancel();
}

void CLoaderDialogRun::CancelForExit(int signalNumber) {
    if (m_ended || m_exitSignal != 0) return;
    m_exitSignal = signalNumber;
    if (!m_cancelQuestion.AnswerForExit(GetHwnd())) CloseRequest();
}

void CLoaderDialogRun::Cancel() {
    const std::string name = Name();
    // A signal's cancel is told as the signal's: the history names it.
    m_runResult = m_exitSignal != 0 ? CResult::Signalled(m_exitSignal) : CResult::Cancelled();
    Log(Format(IDS_LOAD_CANCELLED, name));
    Log(UnitStateAfterFailedLoad(LoaderItem(m_kind, m_slot), m_runResult, m_highestPosition > 0));
    End(kEndFailed);
}

LRESULT CLoaderDialogRun::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LOADER_LOG) {
        m_view.AppendLogLine(TextFromLParam(lParam));
    } else if (msg == m_model.ProgressRange.m_message) {
        if (!m_started) return 0;
        m_meter.OnRange(m_model.ProgressRange.Get());
        m_view.SetProgressRange(m_model.ProgressRange.Get());
    } else if (msg == m_model.ProgressPosition.m_message) {
        if (!m_started) return 0;
        const DWORD position = m_model.ProgressPosition.Get();
        m_highestPosition = std::max(m_highestPosition, position);
        m_meter.OnPosition(position, GetTickCount());
        m_view.SetProgressPosition(position);
        m_waitShown = false;
        if (m_view.ShowsRate()) m_view.SetRateText(m_meter.RateText());
    } else if (msg == WM_TIMER && wParam == kTickTimer) {
        OnTick();
    } else if (msg == m_model.MachineFinished.m_message) {
        OnMachineFinished(m_model.GetLastMachineResult());
    }
    return 0;
}

void CLoaderDialogRun::OnMachineFinished(const CResult& result) {
    // Other machines fire the same event; only the end of this dialog's load counts.
    if (m_machine == nullptr || !m_machine->IsFinished()) return;
    m_runResult = result;
    StopTicks();
    m_view.SetButtonText(LoadString(IDS_CLOSE));
    m_view.EndWait();
    const std::string summary = m_meter.SummaryText();
    if (!summary.empty()) Log(summary);
    // No time left of a load that is over: under the bar stands what really went out.
    const DWORD range = m_model.ProgressRange.Get();
    if (result.Succeeded() || range == 0)
        m_view.SetRateText(summary);
    else
        m_view.SetRateText(Format(IDS_LOAD_STOPPED_AFTER, m_meter.Blocks(), m_meter.BlockName(),
                                  static_cast<DWORD>(std::min<DWORD>(m_highestPosition, range) * 100ull / range)));
    ReportEndOfRun(result);
}

void CLoaderDialogRun::ReportEndOfRun(const CResult& result) {
    const LoaderRunEnd end =
        FinishLoaderRun(*m_machine, result, m_model.Trace.Get() != 0,
                        UnitStateAfterFailedLoad(LoaderItem(m_kind, m_slot), result, m_highestPosition > 0));
    m_runResult = end.result;
    FinishJob(end.result);
    const std::string clickClose = LoadString(IDS_CLICK_CLOSE);
    for (const LoaderEndLine& line : end.lines) {
        // Where the run is shown without a Close button (a terminal), there is none to click.
        if (!m_view.HasCloseButton() && line.text == clickClose) continue;
        if (line.kind == LoaderEndLine::Status) Log(line.text);
        if (line.kind == LoaderEndLine::Verbose) LogVerbose(line.text);
        if (line.kind == LoaderEndLine::LogOnly) m_view.AppendLogLine(line.text);
    }
    if (end.closes) End(kEndSucceeded);
}
