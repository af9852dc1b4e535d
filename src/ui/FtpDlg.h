#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "download/FtpCopy.h"
#include "files/FirmwareFiles.h"

class CModel;
class CRichEditCtrlContext;
class CWaitCursorE;
class QPushButton;

// "Copy Files from Ulvanter File Server": copies the firmware files that are newer than those of
// the model's firmware folder from the FtpServer setting's server into that folder, showing each
// step in its log and on the status bar. exec() gives 1 (success), 2 (cancelled) or 3 (an error,
// or the folder was missing and not created, in which case the dialog is never shown).
//
// The run starts when the dialog is first shown. A clean run with Trace off closes the dialog by
// itself; otherwise Cancel turns into Close. Cancel ends a run at once; the title-bar close does
// nothing while a run is active.
class CFtpDlg : public QDialog, private IFtpCopyView {
    Q_OBJECT
public:
    CFtpDlg(CModel& model, QWidget* parent);
    ~CFtpDlg() override;

    int exec() override;

    // For tests and screenshots.
    CFtpCopy& Copy() { return *m_copy; }
    CRichEditCtrlContext* Log() const { return m_log; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape: as the Cancel button.
    void reject() override;

private:
    void AppendLogLine(const std::string& line) override;
    void EndDialog(int result) override;
    void ShowCloseButton() override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    CFirmwareFilesJ3 m_files;
    CRichEditCtrlContext* m_log = nullptr;
    QPushButton* m_cancel = nullptr;
    std::unique_ptr<CWaitCursorE> m_waitCursor;
    std::unique_ptr<CFtpCopy> m_copy;
    bool m_started = false;
};
