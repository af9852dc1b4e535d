#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "frontend/LoaderDialogRun.h"
#include "model/Model.h"

class CRichEditCtrlContext;
class CWaitCursorE;
class QLabel;
class QProgressBar;
class QPushButton;

// The modal dialog one firmware load runs in: its log, a progress bar with the transfer rate
// and time left under it, and Cancel (Close once the load has ended). The decisions are the
// run's (frontend/LoaderDialogRun.h); the dialog shows and forwards. Run() gives 1 when the
// load and its revision check succeeded, 2 otherwise. The three kinds differ only in the machine
// the model is asked for and, for an FPGA, the slot.
class CLoaderDlg : public QDialog, public ILoaderDialogView {
public:
    // parentWindow: the handle of the page that opens the dialog (its status lines reach the
    // main frame through it).
    CLoaderDlg(CModel& model, int kind, int slot, QWidget* parent, HWND parentWindow);
    ~CLoaderDlg() override;

    // Shows the dialog modally until the run ends: a nested loop of the installed message loop,
    // so the machine's messages and timers keep coming.
    int Run();

    CLoaderDialogRun& RunState() { return *m_run; }
    CRichEditCtrlContext* LogView() const { return m_log; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* RateLabel() const { return m_rate; }
    QPushButton* CancelButton() const { return m_cancel; }
    int WaitCount() const;

    // ILoaderDialogView
    void AppendLogLine(const std::string& line) override;
    void SetTitle(const std::string& title) override;
    void SetProgressRange(DWORD range) override;
    void SetProgressPosition(DWORD position) override;
    void SetRateText(const std::string& text) override;
    void SetButtonText(const std::string& text) override;
    void BeginWait() override;
    void EndWait() override;
    void EndDialog(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: the same close request as the button.
    void reject() override;

private:
    CRichEditCtrlContext* m_log;
    QProgressBar* m_progress;
    QLabel* m_rate;
    QPushButton* m_cancel;
    std::unique_ptr<CWaitCursorE> m_wait;
    std::unique_ptr<CLoaderDialogRun> m_run;
    int m_result = 0;
    bool m_finishing = false;
};

class CMcuLoaderDlg final : public CLoaderDlg {
public:
    CMcuLoaderDlg(CModel& model, QWidget* parent, HWND parentWindow)
        : CLoaderDlg(model, CModel::LOADER_MCU, 0, parent, parentWindow) {}
};

class CSvgaLoaderDlg final : public CLoaderDlg {
public:
    CSvgaLoaderDlg(CModel& model, QWidget* parent, HWND parentWindow)
        : CLoaderDlg(model, CModel::LOADER_SVGA, 0, parent, parentWindow) {}
};

class CFpgaLoaderDlg final : public CLoaderDlg {
public:
    CFpgaLoaderDlg(CModel& model, int slot, QWidget* parent, HWND parentWindow)
        : CLoaderDlg(model, CModel::LOADER_FPGA, slot, parent, parentWindow) {}
};

// Runs the dialog of a loader kind (CModel::LOADER_*) modally to its end.
LoaderRunResult RunLoaderDialog(CModel& model, int kind, int slot, QWidget* parent, HWND parentWindow);
