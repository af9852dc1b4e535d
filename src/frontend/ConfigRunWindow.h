#pragma once
#include <memory>
#include <optional>
#include <string>

#include "frontend/ConfigDialogView.h"
#include "frontend/ExitRequest.h"
#include "frontend/ServiceJob.h"
#include "platform/Window.h"

class IStateMachine;

class CModel;

// What the save and restore runs share: the window that receives the model's progress and the
// end of the machine while the dialog is shown, and forwards the progress to the dialog. From
// the machine's start to its end a signal that ends the program cancels the run (CancelForExit).
class CConfigRunWindow : public CWindow, public IExitCancellable {
public:
    CConfigRunWindow(CModel& model, HWND owner, IConfigDialogView& view);
    ~CConfigRunWindow() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The signal that cancelled the run; 0 when none did.
    int ExitSignal() const { return m_exitSignal; }

protected:
    void Subscribe();
    // Before the machine is released: nothing may reach a run that is being destroyed.
    void Unsubscribe();
    virtual void OnMachineFinished(const CResult& result) = 0;
    // Releases the run's machine if the model still holds it: a finished machine is released
    // by the model itself when the next task machine is created, while this run may live on.
    void ReleaseMachine(IStateMachine* machine);

    // The service history's record of the run, from its machine's start; a run destroyed before
    // its machine ended was cut short.
    void BeginJob(const char* job, const std::string& file, int fileSerialNumber = -1);
    void FinishJob(const CResult& result);

    CModel& m_model;
    IConfigDialogView& m_view;
    std::unique_ptr<CServiceJob> m_job;
    int m_exitSignal = 0;

private:
    bool m_subscribed = false;
    std::optional<CExitCancellableScope> m_exitScope;  // while the job runs
};
