#pragma once
#include <functional>
#include <string>

#include "cli/Progress.h"
#include "frontend/FrameRouter.h"
#include "model/Model.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

// Stands where the desktop's main window stands, on the shared frame routing: status lines go
// to stderr as they come (a line the same as the one before is not repeated), serial events
// and timers to the running machine, and the task's progress to its report.
// Posted to the frame when a signal came (see Interrupts.h).
constexpr UINT kInterruptMessage = WM_APP + 0x3C1;

class CCliFrame final : public CWindow, private IFrameView {
public:
    explicit CCliFrame(CModel& model);
    ~CCliFrame() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    const std::string& LastStatus() const { return m_lastStatus; }
    // True when text is the status line last put on stderr.
    bool LastShownIs(const std::string& text) const { return !m_lastShown.empty() && text == m_lastShown; }
    // Status texts may hold "\r\n"; a terminal wants plain newlines.
    static std::string ForTerminal(const std::string& text);
    // Set when the task machine fires MachineFinished (its result is the model's last).
    bool TaskFinished() const { return m_taskFinished; }
    void ResetTask();
    // Runs on the loop's thread when kInterruptMessage arrives.
    void SetInterruptHandler(std::function<void()> handler) { m_onInterrupt = std::move(handler); }
    // How the running task's progress is shown; the command sets what it counts.
    CProgressReport& Progress() { return m_progress; }

private:
    void ShowStatusLine(const std::string& text) override;
    void ShowFirmwareStatusLine(const std::string& text) override;
    void OnMachineFinished(DWORD result, const std::string& readyText) override;

    CModel& m_model;
    CFrameRouter m_router;
    CProgressReport m_progress;

    std::function<void()> m_onInterrupt;
    std::string m_lastStatus, m_lastShown;
    bool m_portWasOpen = false;
    bool m_taskRunning = false;  // from ResetTask to the task's MachineFinished
    bool m_taskFinished = false;
};

// Message boxes at a terminal, printed as the console's are. An error box puts its text on the
// status line first (PopupError), so a box that only tells that line again, with OK as its one
// answer, is not printed a second time.
class CCliMessageBox final : public IMessageBox {
public:
    explicit CCliMessageBox(bool answerYes = false) : m_console(answerYes) {}
    // The frame whose status lines are on stderr; null when there is none (any more).
    void SetFrame(const CCliFrame* frame) { m_frame = frame; }
    int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) override;
    bool AnswersWithoutAsking() const override { return true; }

private:
    CConsoleMessageBox m_console;
    const CCliFrame* m_frame = nullptr;
};
