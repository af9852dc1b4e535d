#pragma once
#include <QLineEdit>
#include <QPointer>
#include <array>
#include <string>

#include "frontend/CommandHistory.h"
#include "frontend/CommandTester.h"
#include "frontend/TesterTranscript.h"
#include "ui/Page.h"

class CRichEditCtrlContext;
class QLabel;
class QPushButton;

// The entry line: Enter sends, Up and Down recall earlier commands, a carriage return is never
// typed in, and any key makes it the control the focus returns to after a send.
class CCommandEntry final : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void keyWentDown();
    void enterPressed();
    void olderWanted();
    void newerWanted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The "Command Tester" tab: type commands for the unit, send one of sixteen macros, and read
// what the unit sends while no machine runs.
class CCommandTesterPage final : public CPage, private ITesterLog {
    Q_OBJECT

public:
    CCommandTesterPage(CModel& model, QWidget* parent = nullptr);

    CCommandEntry* Entry() const { return m_entry; }
    CRichEditCtrlContext* Log() const { return m_log; }
    QPushButton* EditMacrosButton() const { return m_editMacros; }
    QPushButton* ClearButton() const { return m_clear; }
    // Checked: what arrives is held and shown once unchecked, so an answer can be read while the
    // unit chatters.
    QPushButton* PauseButton() const { return m_pause; }
    QLabel* PausedNote() const { return m_pausedNote; }
    QPushButton* MacroButton(size_t index) const { return m_macros[index]; }

    void SendMacro(size_t index);
    void ClearLog();
    void EditMacros();

protected:
    void OnPageShown() override;
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSerialEvent(WPARAM eventMask, LPARAM lineErrors) override;

private:
    // TRUE when the text was sent.
    bool Send(const std::string& text);
    // A command from the entry line, kept for Up and Down once sent.
    void SendEntry(const std::string& text);
    // Shows a recalled command; the semicolon rule does not send it, Enter does.
    void ShowRecalled(const std::optional<std::string>& command);
    void EnableControls(bool enabled);
    void SetPaused(bool paused);
    void ShowHeld();

    // The log as the tester's rules see it.
    Scroll GetScroll() const override;
    void InsertAtEnd(const std::string& text, Kind kind) override;
    void ScrollToBottom() override;

    QLabel* m_prompt;
    CCommandEntry* m_entry;
    QPushButton* m_editMacros;
    QPushButton* m_clear;
    QPushButton* m_pause;
    QLabel* m_pausedNote;
    std::array<QPushButton*, kMacroCount> m_macros{};
    CRichEditCtrlContext* m_log;
    CTesterTranscript m_transcript;
    QPointer<QWidget> m_focusReturn;
    CCommandHistory m_history;
};
