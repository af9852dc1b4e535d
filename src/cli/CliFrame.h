#pragma once
#include <functional>
#include <string>

#include "cli/Progress.h"
#include "frontend/FrameRouter.h"
#include "model/Model.h"
#include "platform/Window.h"

// Stands where the desktop's main window stands, on the shared frame routing: status lines go
// to stderr as they come (a line the same as the one before is not repeated), serial events
// and timers to the running machine, and the task's progress to its report.
class CCliFrame final : public CWindow, private IFrameView {
public:
    explicit CCliFrame(CModel& model);
    ~CCliFrame() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    const std::string& LastStatus() const { return m_lastStatus; }
    // Status texts may hold "\r\n"; a terminal wants plain newlines.
    static std::string ForTerminal(const std::string& text);
    // Set when the task machine fires MachineFinished, to its result.
    bool TaskFinished() const { return m_taskFinished; }
    DWORD TaskResult() const { return m_taskResult; }
    void ResetTask();
    // How the running task's progress is shown; the command sets what it counts.
    CProgressReport& Progress() { return m_progress; }

private:
    void ShowStatusLine(const std::string& text) override;
    void OnMachineFinished(DWORD result, const std::string& readyText) override;

    CModel& m_model;
    CFrameRouter m_router;
    CProgressReport m_progress;

    std::string m_lastStatus, m_lastShown;
    bool m_portWasOpen = false;
    bool m_taskFinished = false;
    DWORD m_taskResult = 0;
};
