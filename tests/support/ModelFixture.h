#pragma once
#include <memory>
#include <string>
#include <vector>

#include "frontend/FrameRouter.h"
#include "machines/ContactStateMachine.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"
#include "platform/VirtualLoop.h"
#include "serial/SerialLink.h"
#include "support/RecordingWindow.h"
#include "text/Messages.h"

// Plays the main window for machine tests on the shared frame routing: it records the status
// and verbose lines that reach it (as sent, whatever VerboseLogging says), the lines sent for
// the log alone, what the router had shown, and the serial events and timers the router gave
// to the page.
class CTestFrame final : public CWindow, private IFrameView {
public:
    explicit CTestFrame(CModel& model) : m_router(model, *this) { m_router.Attach(GetHwnd(), false); }
    ~CTestFrame() override {
        m_router.Detach();
        m_router.Model().SetWindow(0);
    }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_STATUS_LINE) status.push_back(TextFromLParam(lParam));
        if (msg == WM_VERBOSE_STATUS) verbose.push_back(TextFromLParam(lParam));
        if (msg == WM_PAGE_LOG) log.push_back(TextFromLParam(lParam));
        m_router.OnMessage(msg, wParam, lParam);
        return 0;
    }
    // As the desktop's frame: a change of the Port setting connects to the new port.
    void FollowPort() { m_router.SetFollowPort(true); }
    std::vector<std::string> status, verbose, log, shown;
    std::vector<DWORD> finished;
    int pageSerialEvents = 0, pageTimers = 0;

private:
    void ShowStatusLine(const std::string& text) override { shown.push_back(text); }
    void ForwardToPage(UINT msg, WPARAM, LPARAM) override { ++(msg == WM_TIMER ? pageTimers : pageSerialEvents); }
    void OnMachineFinished(DWORD result, const std::string&) override { finished.push_back(result); }

    CFrameRouter m_router;
};

// A model in virtual time with its window, its settings in memory and a scripted box handler.
struct CModelFixture {
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    std::unique_ptr<CModel> model = std::make_unique<CModel>(settings, J3MachineFactory());
    CTestFrame frame{*model};

    CContactStateMachine& Contact() { return dynamic_cast<CContactStateMachine&>(*model->m_pContactMachine); }
    bool RunUntilIdle(DWORD timeoutMs = 600000) {
        return loop.RunUntil([&] { return Contact().IsFinished() != FALSE; }, timeoutMs);
    }
};
