#pragma once
#include <functional>
#include <string>

#include "cli/Progress.h"
#include "model/Model.h"
#include "platform/Window.h"

// Stands where the desktop's main window stands: it is the model's window, prints status
// lines to stderr as they come and routes serial events and timers to the running machine.
class CCliFrame final : public CWindow {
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
    void ShowStatus(const std::string& text);

    CModel& m_model;
    CProgressReport m_progress;

    std::string m_lastStatus;
    bool m_taskFinished = false;
    DWORD m_taskResult = 0;
};
