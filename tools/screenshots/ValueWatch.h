#pragma once
#include <functional>
#include <utility>

#include "model/Observable.h"
#include "platform/Window.h"

// Calls back on every change of one model value, while it exists. It hears a change after
// every window that subscribed before it was made, so a dialog has already shown the change.
class CValueWatch final : public CWindow {
public:
    CValueWatch(CEventSource& source, std::function<void()> changed) : m_source(source), m_changed(std::move(changed)) {
        // Added without the subscription's own first notice: only real changes call back.
        m_source.m_subscribers.push_back(GetHwnd());
    }
    ~CValueWatch() override { m_source.Unsubscribe(GetHwnd()); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        if (msg == m_source.m_message && m_changed) m_changed();
        return 0;
    }

private:
    CEventSource& m_source;
    std::function<void()> m_changed;
};
