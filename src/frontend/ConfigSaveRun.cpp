#include "frontend/ConfigSaveRun.h"

#include "frontend/ResultReport.h"
#include "frontend/TaskEnd.h"
#include "machines/ConfigSaveStateMachine.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "text/StringTable.h"

CConfigSaveRun::CConfigSaveRun(CModel& model, HWND owner, IConfigDialogView& view)
    : CConfigRunWindow(model, owner, view), m_saveTime(GetConfigSaveTimeNow()) {
    // Clears the position an earlier task may have left in the model, before this run subscribes
    // to it.
    m_model.ProgressPosition.Set(0);
}

CConfigSaveRun::~CConfigSaveRun() {
    Unsubscribe();
    ReleaseMachine(m_machine);
}

void CConfigSaveRun::OnShown() {
    Subscribe();
    m_machine = m_model.CreateConfigSaveMachine();
    if (m_machine == nullptr) return;
    FileDialogAnswer answer = AskFile();
    if (answer.outcome == FileDialogAnswer::Outcome::InvalidFolder) {
        // A remembered folder that has gone: once more from the default folder.
        m_model.ConfigurationFolder.Set({});
        answer = AskFile();
    }
    switch (answer.outcome) {
        case FileDialogAnswer::Outcome::Chosen:
            m_path = answer.path;
            BeginJob("config save", m_path);
            if (m_machine->Start()) {
                m_waiting = true;
                m_view.BeginWait();
            }
            break;
        case FileDialogAnswer::Outcome::Cancelled:
            End(kConfigDialogCancelled);
            break;
        default:
            End(kConfigDialogFailed);
            break;
    }
}

FileDialogAnswer CConfigSaveRun::AskFile() {
    if (m_model.ConfigurationFolder.Get().empty()) {
        m_model.ConfigurationFolder.Set(m_model.GetDefaultConfigurationFolder());
    }
    std::string folder = m_model.ConfigurationFolder.Get();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.filters = GetConfigurationFileFilters(m_model);
    request.defaultSuffix = GetConfigurationFileExtension(m_model);
    request.folder = folder;
    request.fileName = folder + "/" + GetDefaultConfigurationFileName(m_model, m_saveTime);
    request.fallbackFolder = m_model.GetDefaultConfigurationFolder();
    request.confirmOverwrite = true;
    return m_view.AskFile(StartInExistingFolder(request));
}

void CConfigSaveRun::OnCancel() {
    if (m_ended) return;
    // After a failure the dialog only closes: its status line stays the failure's.
    if (!m_failed) DisplayStatus(IDS_SAVE_CANCELLED);
    if (m_machine != nullptr && m_machine->Cancel()) return;  // the end of the machine closes the dialog
    End(kConfigDialogCancelled);
}

void CConfigSaveRun::CancelForExit(int signalNumber) {
    if (m_ended || m_exitSignal != 0) return;
    m_exitSignal = signalNumber;
    OnCancel();
}

void CConfigSaveRun::OnMachineFinished(const CResult& machineResult) {
    if (m_machine == nullptr || m_ended) return;
    const CResult result = WriteSavedConfiguration(m_model, m_path, m_saveTime, *m_machine, machineResult,
                                                   m_job ? &m_job->Record().fileSha256 : nullptr);
    FinishJob(result);
    if (m_waiting) {
        m_waiting = false;
        m_view.EndWait();
    }
    const TaskEnd end = JudgeConfigSaveEnd(result);
    if (end.kind == TaskEndKind::Succeeded) m_model.ConfigurationFolder.Set(FolderOfPath(m_path));
    DisplayStatus("%s", ConfigSaveEndStatus(end, m_path));
    switch (end.kind) {
        case TaskEndKind::Succeeded:
            End(kConfigDialogDone);
            break;
        case TaskEndKind::Cancelled:
            End(kConfigDialogCancelled);
            break;
        case TaskEndKind::Failed:
            m_failed = true;
            ShowResultBox(GetHwnd(), end.BoxText(), end.errorCaptionId);
            m_view.SetCancelText(LoadString(IDS_CLOSE));
            break;
    }
}

void CConfigSaveRun::End(int result) {
    if (m_ended) return;
    // Set first, so that a further request during EndDialog cannot end the dialog twice.
    m_ended = true;
    m_view.EndDialog(result);
}
