#pragma once
#include <memory>
#include <string>
#include <vector>

#include "machines/ContactStateMachine.h"
#include "model/Messages.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"
#include "platform/VirtualLoop.h"
#include "serial/SerialLink.h"
#include "support/RecordingWindow.h"

// Plays the main window for machine tests: the model's window, which records status lines
// and routes serial events and timers the way the desktop frame does.
class CTestFrame final : public CWindow {
public:
    explicit CTestFrame(CModel& model) : m_model(model) { m_model.SetWindow(GetHwnd()); }
    ~CTestFrame() override { m_model.SetWindow(0); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_STATUS_LINE) status.push_back(TextFromLParam(lParam));
        if (msg == WM_VERBOSE_STATUS) verbose.push_back(TextFromLParam(lParam));
        if (msg == WM_SERIAL_EVENT && !m_model.RouteSerialEvent(msg, wParam, lParam)) ++pageSerialEvents;
        if (msg == WM_TIMER && !m_model.RouteTimer(msg, wParam, lParam)) ++pageTimers;
        return 0;
    }
    std::vector<std::string> status, verbose;
    int pageSerialEvents = 0, pageTimers = 0;

private:
    CModel& m_model;
};

// A model in virtual time with its window, its settings in memory and a scripted box handler.
struct CModelFixture {
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    std::unique_ptr<CModel> model = std::make_unique<CModel>(settings);
    CTestFrame frame{*model};

    CContactStateMachine& Contact() { return dynamic_cast<CContactStateMachine&>(*model->m_pContactMachine); }
    bool RunUntilIdle(DWORD timeoutMs = 600000) {
        return loop.RunUntil([&] { return Contact().IsFinished() != FALSE; }, timeoutMs);
    }
};
