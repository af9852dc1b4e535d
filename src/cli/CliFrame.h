#pragma once
#include <functional>
#include <string>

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

private:
    void ShowStatus(const std::string& text);

    CModel& m_model;
    std::string m_lastStatus;
};
