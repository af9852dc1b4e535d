#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/MessageLoop.h"

// Real-time loop run by the thread that owns the windows (the CLI's main thread, integration
// tests). Other threads may Post; the owning thread sleeps in a condition wait between events.
class CThreadLoop final : public IMessageLoop {
public:
    CThreadLoop();

    void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR id) override;
    void ForgetWindow(HWND hWnd) override;
    DWORD GetTickCount() override;
    void Sleep(DWORD ms) override;
    bool RunUntil(const std::function<bool()>& done, DWORD timeoutMs = 0xFFFFFFFF) override;

    // Wakes a RunUntil so it tests its predicate again (for predicates set from other threads).
    void Wake();

private:
    using Clock = std::chrono::steady_clock;
    struct Message {
        HWND hWnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    struct Timer {
        HWND hWnd;
        UINT_PTR id;
        UINT period;
        Clock::time_point due;
    };

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Message> m_posted;
    std::vector<Timer> m_timers;  // owning thread only
    Clock::time_point m_start;
};
