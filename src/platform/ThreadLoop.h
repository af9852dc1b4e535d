#pragma once
#include <chrono>

#include "platform/MessageLoop.h"
#include "platform/PostedMessages.h"
#include "platform/TimerTable.h"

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
    using Clock = CPostedMessages::Clock;

    CPostedMessages m_posted;
    // The loop's clock: milliseconds since m_start, as the timer table keeps time.
    std::uint64_t Now() const;
    Clock::time_point TimeOf(std::uint64_t ms) const { return m_start + std::chrono::milliseconds(ms); }

    CTimerTable m_timers;  // owning thread only
    Clock::time_point m_start;
};
