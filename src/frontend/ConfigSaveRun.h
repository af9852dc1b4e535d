#pragma once
#include <string>

#include "files/ConfigurationFile.h"
#include "frontend/ConfigRunWindow.h"
#include "text/Reporting.h"

class CModel;
class IConfigSaveStateMachine;

// The save dialog's run: asks for the file, reads the unit's configuration memory with the save
// machine, writes the file, and reports the outcome as a status line of the main window. The
// dialog forwards its show, its Cancel button and its closing; the run receives the model's
// progress and end of machine itself.
class CConfigSaveRun final : public CConfigRunWindow, public CDisplayStatusClient<CConfigSaveRun> {
public:
    // owner: the window that opened the dialog (its top-level window gets the status lines).
    CConfigSaveRun(CModel& model, HWND owner, IConfigDialogView& view);
    ~CConfigSaveRun() override;

    void OnShown();
    // The Cancel (later Close) button and closing the dialog.
    void OnCancel();
    // A signal asked the program to end: the Cancel button's cancel.
    void CancelForExit(int signalNumber) override;

    const std::string& ChosenPath() const { return m_path; }
    const ConfigSaveTime& SaveTime() const { return m_saveTime; }
    bool IsBusy() const { return m_waiting; }

private:
    FileDialogAnswer AskFile();
    void OnMachineFinished(const CResult& result) override;
    void End(int result);

    IConfigSaveStateMachine* m_machine = nullptr;
    std::string m_path;
    ConfigSaveTime m_saveTime;
    bool m_waiting = false;
    bool m_failed = false;
    bool m_ended = false;
};
