#pragma once
#include <memory>
#include <optional>
#include <string>

#include "frontend/CancelQuestion.h"
#include "frontend/ExitRequest.h"
#include "frontend/ServiceJob.h"
#include "frontend/TransferMeter.h"
#include "model/ILoaderStateMachine.h"
#include "model/Model.h"
#include "platform/Window.h"
#include "text/Reporting.h"

// What a loader dialog shows; the Qt dialog implements it, tests record it.
class ILoaderDialogView {
public:
    virtual ~ILoaderDialogView() = default;
    // The log-line rule: a new line, following the end only when the view was at the end.
    virtual void AppendLogLine(const std::string& line) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void SetProgressRange(DWORD range) = 0;
    virtual void SetProgressPosition(DWORD position) = 0;
    // Rate and time left under the progress bar.
    virtual void SetRateText(const std::string& text) = 0;
    // False for a view that shows no rate (a terminal): each packet's text is then not made.
    virtual bool ShowsRate() const { return true; }
    virtual void SetButtonText(const std::string& text) = 0;
    // Whether the run's end may ask for a click on its Close button: not at a terminal.
    virtual bool HasCloseButton() const { return true; }
    virtual void BeginWait() = 0;
    virtual void EndWait() = 0;
    // Ends the modal run with 1 (load and verification succeeded) or 2.
    virtual void EndDialog(int result) = 0;
};

// How one load in its dialog ended, for the send that ran it.
struct LoaderRunResult {
    int end = 2;            // the dialog's end result: 1 when the load and its check succeeded
    CResult result;         // the run's result; a cancel for a confirmed cancel
    bool dataSent = false;  // some of the image went to the unit
    bool Succeeded() const { return end == 1; }
};

// One load in its loader dialog, without the widgets: the window the machine reports to, from
// the three first lines through the machine's creation and start, its log lines and progress,
// to the end of the run and the close request. The dialog owns the machine from being shown
// until it is hidden; hiding it releases the machine, even in the middle of a load. While the
// load runs, a signal that ends the program cancels it as a confirmed cancel does.
class CLoaderDialogRun final : public CWindow, public CDisplayStatusClient<CLoaderDialogRun>, public IExitCancellable {
public:
    // kind: CModel::LOADER_*; slot: the FPGA slot. parent: the window that opened the dialog,
    // whose top-level window (the main frame) gets the status lines.
    CLoaderDialogRun(CModel& model, int kind, int slot, ILoaderDialogView& view, HWND parent);
    ~CLoaderDialogRun() override;

    // The dialog's initialisation: the program, the operating system, the unit and the speed.
    void Initialize();
    // The dialog is shown: the machine is created, the dialog subscribes and the load starts.
    void Shown();
    // The dialog is hidden: it unsubscribes and releases the machine.
    void Hidden();
    // The Cancel (later Close) button and the window's close box. While the load runs the user
    // is asked whether to cancel it; a confirmed cancel ends the dialog with 2 and logs what
    // the unit is left with.
    void CloseRequest();
    // A signal asked the program to end: the Yes to the cancel question, asked or not, and the
    // question closed; a load that has ended closes the dialog with its own end.
    void CancelForExit(int signalNumber) override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    ILoaderStateMachine* Machine() const { return m_machine; }
    bool IsRunning() const { return m_machine != nullptr && !m_machine->IsFinished(); }
    bool HasEnded() const { return m_ended; }
    const CResult& RunResult() const { return m_runResult; }
    // The signal that cancelled or closed the run; 0 when none did.
    int ExitSignal() const { return m_exitSignal; }
    const CTransferMeter& Meter() const { return m_meter; }
    // The end of the run as the dialog ended it, or as it stands when it did not end itself.
    LoaderRunResult Outcome() const;

private:
    // A status line: into the dialog's log and to the main frame.
    void Log(const std::string& line);
    void LogVerbose(const std::string& line);
    void OnMachineFinished(const CResult& result);
    void ReportEndOfRun(const CResult& result);
    // The service record's end, with the hash of the file's bytes the machine read.
    void FinishJob(const CResult& result);
    void Subscribe();
    void Unsubscribe();
    void End(int result);
    void Cancel();
    // Every second of a run: a fixed wait of the machine counts down under the bar.
    void OnTick();
    void StopTicks();
    std::string Name() const;

    CModel& m_model;
    int m_kind;
    int m_slot;
    ILoaderDialogView& m_view;
    ILoaderStateMachine* m_machine = nullptr;
    bool m_subscribed = false;
    bool m_noMachine = false;
    bool m_ended = false;
    bool m_started = false;  // progress values count only from the machine's start on
    bool m_ticking = false;
    bool m_waitShown = false;
    int m_exitSignal = 0;
    int m_endResult = 2;
    DWORD m_highestPosition = 0;
    CResult m_runResult;
    CTransferMeter m_meter;
    std::unique_ptr<CServiceJob> m_job;
    CCancelQuestion m_cancelQuestion;
    std::optional<CExitCancellableScope> m_exitScope;  // from the start of the load until hidden
};
