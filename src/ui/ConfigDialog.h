#pragma once
#include <QDialog>
#include <QString>
#include <memory>

#include "frontend/ConfigDialogView.h"
#include "ui/WaitCursor.h"

class CModel;
class IFileDialogs;
class QLabel;
class QProgressBar;
class QPushButton;

// The small modal dialog both configuration runs show: a message, a progress bar and Cancel
// (Close once the run has failed). The run behind it makes every decision.
class CConfigDialog : public QDialog, public IConfigDialogView {
    Q_OBJECT

public:
    QPushButton* CancelButton() const { return m_cancel; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* Message() const { return m_message; }
    bool IsWaiting() const { return m_wait.WaitCount() > 0; }

    FileDialogAnswer AskFile(const FileDialogRequest& request) override;
    void SetProgressRange(DWORD range) override;
    void SetProgressPosition(DWORD position) override;
    void SetCancelText(const std::string& text) override;
    void BeginWait() override { m_wait.BeginWait(); }
    void EndWait() override { m_wait.EndWait(); }
    void EndDialog(int result) override { done(result); }

    // Escape and the window's close button go to the run, as the Cancel button does.
    void reject() override { OnCancel(); }

protected:
    // fileDialogs: where the file is asked (not owned); the system's dialog when none is given.
    CConfigDialog(const QString& caption, const QString& message, QWidget* parent, IFileDialogs* fileDialogs);
    void showEvent(QShowEvent* event) override;
    virtual void OnShown() = 0;
    virtual void OnCancel() = 0;

private:
    IFileDialogs& m_fileDialogs;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
    CWaitCursorE m_wait;
    bool m_started = false;
};
