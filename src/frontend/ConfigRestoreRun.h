#pragma once
#include <string>

#include "files/ConfigurationFile.h"
#include "frontend/CancelQuestion.h"
#include "frontend/ConfigRunWindow.h"
#include "text/Reporting.h"

class CModel;
class IConfigRestoreStateMachine;

// The restore dialog's run: asks for the file, reads and checks it whole into the restore
// machine, asks before writing a file saved from another unit, writes it into the unit, and
// reports the outcome as a status line of the main window.
class CConfigRestoreRun final : public CConfigRunWindow,
                                public CDisplayStatusClient<CConfigRestoreRun>,
                                public CPopupErrorClient<CConfigRestoreRun> {
public:
    CConfigRestoreRun(CModel& model, HWND owner, IConfigDialogView& view);
    ~CConfigRestoreRun() override;

    void OnShown();
    // The Cancel (later Close) button and closing the dialog: while the machine writes, the
    // user is asked whether to interrupt it; the dialog stays until the machine has ended.
    void OnClose();
    // A signal asked the program to end: the Yes to the interrupt question, asked or not, and the
    // question closed; no box follows the cancel, as nobody may be there to close it.
    void CancelForExit(int signalNumber) override;

    const CResult& LastResult() const { return m_lastResult; }
    CConfigurationFileReader::SerialCheck SerialCheck() const { return m_serialCheck; }
    bool IsBusy() const { return m_waiting; }

private:
    bool AcceptOtherUnitsFile(WORD fileSerialNumber);
    void OnMachineFinished(const CResult& result) override;
    void End(int result);

    IConfigRestoreStateMachine* m_machine = nullptr;
    CResult m_lastResult;
    CConfigurationFileReader::SerialCheck m_serialCheck = CConfigurationFileReader::SerialCheck::NotChecked;
    bool m_waiting = false;
    bool m_ended = false;
    bool m_cancelledAfterWrite = false;
    CCancelQuestion m_interruptQuestion;
};

// Every byte of the restore acknowledged by the unit (its progress at the end of its range).
bool IsConfigurationWritten(const CModel& model);
