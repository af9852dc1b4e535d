#include "frontend/LoaderDialogRun.h"

#include "frontend/LoaderRunEnd.h"
#include "frontend/ProgramLines.h"
#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

namespace {

constexpr int kEndSucceeded = 1;
constexpr int kEndFailed = 2;

// The file the loader of `kind` sends: the model's entry for it.
std::string LoaderFile(const CModel& model, int kind, int slot) {
    if (kind == CModel::LOADER_MCU) return model.McuFirmwareFile.m_value.path;
    if (kind == CModel::LOADER_SVGA) return model.SvgaFirmwareFile.m_value.path;
    if (slot >= 0 && slot < 5) return model.FpgaFirmwareFiles.m_values[slot].path;
    return {};
}

}  // namespace

CLoaderDialogRun::CLoaderDialogRun(CModel& model, int kind, int slot, ILoaderDialogView& view, HWND parent)
    : m_model(model), m_kind(kind), m_slot(slot), m_view(view), m_meter(LoaderBlockBytes(kind)) {
    SetParent(GetHwnd(), parent);
}

CLoaderDialogRun::~CLoaderDialogRun() { Hidden(); }

void CLoaderDialogRun::Log(const std::string& line) {
    m_view.AppendLogLine(line);
    DisplayStatus("%s", line);
}

void CLoaderDialogRun::LogVerbose(const std::string& line) {
    m_view.AppendLogLine(line);
    DisplayVerboseStatus("%s", line);
}

void CLoaderDialogRun::Initialize() {
    Log(GetProgramRevisionLine());
    Log(GetOsVersionText());
    Log(Format(IDS_MCU_REVISION_STATUS, m_model.GetDeviceName(), FormatRevision(m_model.McuRevision.m_value),
               m_model.m_port.GetSpeed()));
}

void CLoaderDialogRun::Subscribe() {
    m_model.ProgressPosition.Subscribe(GetHwnd());
    m_model.ProgressRange.Subscribe(GetHwnd());
    m_model.MachineFinished.Subscribe(GetHwnd());
    m_subscribed = true;
}

void CLoaderDialogRun::Unsubscribe() {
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
    if (m_machine == nullptr) {
        // Nothing was loaded, so the dialog must not end as a success when it is closed.
        m_noMachine = true;
        m_runResult = ERROR_CANCELLED;
        Log("The firmware load could not be started: another operation with the unit is still running");
        m_view.SetButtonText(LoadString(IDS_CLOSE));
        return;
    }
    if (!m_machine->IsFinished()) return;
    m_view.SetTitle(Format(IDS_SENDING_FIRMWARE, m_machine->GetName()));
    m_view.BeginWait();
    m_job = std::make_unique<CServiceJob>(m_model, "load");
    m_job->SetLoad(m_kind, m_slot, LoaderFile(m_model, m_kind, m_slot));
    m_machine->Start(GetHwnd());
}

void CLoaderDialogRun::Hidden() {
    Unsubscribe();
    // A load cut short by closing the dialog.
    if (m_job) m_job->Finish(ERROR_CANCELLED);
    if (m_machine == nullptr) return;
    ILoaderStateMachine* machine = m_machine;
    m_machine = nullptr;
    machine->Release();
}

void CLoaderDialogRun::End(int result) {
    if (m_ended) return;
    m_ended = true;
    m_view.EndDialog(result);
}

void CLoaderDialogRun::CloseRequest() {
    if (m_noMachine) return End(kEndFailed);
    if (m_machine == nullptr) return End(kEndSucceeded);
    if (m_machine->IsFinished()) return End(m_runResult == 0 ? kEndSucceeded : kEndFailed);
    const int answer = MessageBox(GetHwnd(), LoadString(IDS_CONFIRM_CLOSE_WHILE_LOADING),
                                  LoadString(IDS_CRITICAL_OPERATION), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer == IDYES) End(kEndFailed);
}

LRESULT CLoaderDialogRun::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LOADER_LOG) {
        m_view.AppendLogLine(TextFromLParam(lParam));
    } else if (msg == m_model.ProgressRange.m_message) {
        m_meter.OnRange(m_model.ProgressRange.m_value);
        m_view.SetProgressRange(m_model.ProgressRange.m_value);
    } else if (msg == m_model.ProgressPosition.m_message) {
        m_meter.OnPosition(m_model.ProgressPosition.m_value, GetTickCount());
        m_view.SetProgressPosition(m_model.ProgressPosition.m_value);
        m_view.SetRateText(m_meter.RateText());
    } else if (msg == m_model.MachineFinished.m_message) {
        OnMachineFinished(static_cast<DWORD>(wParam));
    }
    return 0;
}

void CLoaderDialogRun::OnMachineFinished(DWORD result) {
    // Other machines fire the same event; only the end of this dialog's load counts.
    if (m_machine == nullptr || !m_machine->IsFinished()) return;
    m_runResult = result;
    m_view.SetButtonText(LoadString(IDS_CLOSE));
    m_view.EndWait();
    if (const std::string summary = m_meter.SummaryText(); !summary.empty()) Log(summary);
    ReportEndOfRun(result);
}

void CLoaderDialogRun::ReportEndOfRun(DWORD result) {
    const LoaderRunEnd end = FinishLoaderRun(*m_machine, result, m_model.Trace.m_value != 0);
    m_runResult = end.result;
    if (m_job) m_job->Finish(end.result);
    for (const LoaderEndLine& line : end.lines) {
        if (line.kind == LoaderEndLine::Status) Log(line.text);
        if (line.kind == LoaderEndLine::Verbose) LogVerbose(line.text);
        if (line.kind == LoaderEndLine::LogOnly) m_view.AppendLogLine(line.text);
    }
    if (end.closes) End(kEndSucceeded);
}
