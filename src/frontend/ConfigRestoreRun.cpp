#include "frontend/ConfigRestoreRun.h"

#include "frontend/ConfigReadFailure.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "frontend/TaskEnd.h"
#include "frontend/UnitSerial.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "model/Model.h"
#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/StringTable.h"

bool IsConfigurationWritten(const CModel& model) {
    return model.ProgressRange.Get() > 0 && model.ProgressPosition.Get() >= model.ProgressRange.Get();
}

CConfigRestoreRun::CConfigRestoreRun(CModel& model, HWND owner, IConfigDialogView& view)
    : CConfigRunWindow(model, owner, view) {}

CConfigRestoreRun::~CConfigRestoreRun() {
    Unsubscribe();
    ReleaseMachine(m_machine);
}

void CConfigRestoreRun::OnShown() {
    Subscribe();
    m_machine = m_model.CreateConfigRestoreMachine();
    if (m_machine == nullptr) {
        // Another task holds the unit: there is nothing this dialog could run or wait for.
        End(kConfigDialogFailed);
        return;
    }
    if (m_model.ConfigurationFolder.Get().empty()) {
        m_model.ConfigurationFolder.Set(m_model.GetDefaultConfigurationFolder());
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.filters = GetConfigurationFileFilters(m_model);
    request.defaultSuffix = GetConfigurationFileExtension(m_model);
    request.folder = m_model.ConfigurationFolder.Get();
    request.fallbackFolder = m_model.GetDefaultConfigurationFolder();
    request.confirmOverwrite = false;
    request.mustExist = true;
    const FileDialogAnswer answer = m_view.AskFile(StartInExistingFolder(request));
    if (answer.outcome != FileDialogAnswer::Outcome::Chosen) {
        m_machine->Cancel();
        OnClose();
        return;
    }
    // The whole file is read and checked before anything is sent.
    CConfigurationFileReader reader(m_model, RestoreSink(m_machine));
    if (const DWORD read = reader.ReadConfigurationFile(answer.path); read != 0) {
        const ConfigReadFailure failure = DescribeConfigReadFailure(reader, read, answer.path);
        // Nothing went to the unit; the history keeps what was tried.
        CServiceJob refused(m_model, "config restore");
        refused.Record().file = answer.path;
        refused.Refuse(failure.text);
        ShowResultBoxAndStatus(GetHwnd(), failure.text, failure.captionId);
        m_lastResult = failure.result;
        m_machine->Cancel();
        OnClose();
        return;
    }
    m_serialCheck = reader.GetSerialCheck();
    m_model.ConfigurationFolder.Set(FolderOfPath(answer.path));
    if (IsOtherUnitsFile(m_model.SerialNumber.Get(), reader.GetFileSerialNumber()) &&
        !AcceptOtherUnitsFile(reader.GetFileSerialNumber())) {
        m_lastResult = CResult::Cancelled();
        DisplayStatus(IDS_RESTORE_CANCELLED);
        OnClose();
        return;
    }
    const WORD fileSerial = reader.GetFileSerialNumber();
    BeginJob("config restore", answer.path, fileSerial == SERIAL_NUMBER_UNKNOWN ? -1 : fileSerial);
    m_job->Record().fileSha256 = reader.GetFileSha256();
    if (m_machine->Start()) {
        m_waiting = true;
        m_view.BeginWait();
    }
}

bool CConfigRestoreRun::AcceptOtherUnitsFile(WORD fileSerialNumber) {
    const std::string caption = Format(IDS_RESTORE_CONFIG_CAPTION, m_model.GetDeviceName());
    // Return on a question that came up unawaited, or a scanner's Return, must not overwrite a
    // unit's configuration with another's.
    return MessageBox(GetHwnd(), FormatOtherUnitQuestion(fileSerialNumber, m_model.SerialNumber.Get()), caption,
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void CConfigRestoreRun::OnClose() {
    if (m_ended) return;
    if (m_machine == nullptr) {
        End(kConfigDialogFailed);
        return;
    }
    if (m_machine->IsFinished()) {
        End(m_lastResult.Succeeded()  ? kConfigDialogDone
            : m_lastResult.IsCancel() ? kConfigDialogCancelled
                                      : kConfigDialogFailed);
        return;
    }
    if (!m_interruptQuestion.Ask(GetHwnd(), LoadString(IDS_CONFIRM_INTERRUPT_RESTORE))) return;
    // The machine may have ended while the question was open; then nothing was interrupted.
    if (m_ended || m_machine == nullptr || !m_machine->Cancel()) return;
    // Every block acknowledged: the unit holds the whole configuration and only the wait for
    // its restart is cut short, so there is nothing to power-cycle or restore again.
    m_cancelledAfterWrite = IsConfigurationWritten(m_model);
    // The program is ending: a box would hold it up with nobody to close it; the status line at
    // the machine's end says which of the two it is.
    if (m_exitSignal != 0) return;
    MessageBox(GetHwnd(),
               m_cancelledAfterWrite ? Format(IDS_RESTORE_CANCELLED_AFTER_WRITE, m_model.GetDeviceName())
                                     : LoadString(IDS_RESTORE_CANCELLED_POWER_CYCLE),
               LoadString(IDS_CRITICAL_OPERATION),
               MB_OK | (m_cancelledAfterWrite ? MB_ICONINFORMATION : MB_ICONWARNING));
}

void CConfigRestoreRun::CancelForExit(int signalNumber) {
    if (m_ended || m_exitSignal != 0) return;
    m_exitSignal = signalNumber;
    if (!m_interruptQuestion.AnswerForExit(GetHwnd())) OnClose();
}

void CConfigRestoreRun::OnMachineFinished(const CResult& result) {
    if (m_machine == nullptr || m_ended) return;
    m_view.SetCancelText(LoadString(IDS_CLOSE));
    if (m_waiting) {
        m_waiting = false;
        m_view.EndWait();
    }
    m_lastResult = result;
    const TaskEnd end = JudgeConfigRestoreEnd(result, IsConfigurationPartlyWritten(m_model));
    if (m_job && end.partlyWritten) m_job->SetPartlyWritten();
    FinishJob(result);
    if (result.IsCancel() && m_cancelledAfterWrite)
        DisplayStatus(IDS_RESTORED_RESTART_WAIT_CUT);
    else
        DisplayStatus("%s", end.StatusText());
    if (end.kind == TaskEndKind::Failed)
        ShowResultBox(GetHwnd(), end.BoxText(), end.errorCaptionId);
    else
        OnClose();
}

void CConfigRestoreRun::End(int result) {
    if (m_ended) return;
    // Set before EndDialog, so that a close request arriving during that call finds the run ended
    // and does nothing.
    m_ended = true;
    m_view.EndDialog(result);
}
