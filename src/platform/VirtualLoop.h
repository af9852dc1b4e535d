#pragma once
#include "platform/MessageLoop.h"
#include "platform/PostedMessages.h"
#include "platform/TimerTable.h"

// Test loop in virtual time: posted messages run first, in order; when none is waiting the
// clock jumps to the earliest timer, so waits of seconds cost nothing. Sleep only advances
// the clock. Post is thread-safe; everything else belongs to the test's thread.
class CVirtualLoop final : public IMessageLoop {
public:
    explicit CVirtualLoop(DWORD startTick = 1000) : m_now(startTick) {}

    void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR id) override;
    void ForgetWindow(HWND hWnd) override;
    DWORD GetTickCount() override { return static_cast<DWORD>(m_now); }
    void Sleep(DWORD ms) override { m_now += ms; }
    bool RunUntil(const std::function<bool()>& done, DWORD timeoutMs = 0xFFFFFFFF) override;

    // Runs until nothing is posted and no timer is due within timeoutMs.
    void RunFor(DWORD timeoutMs) {
        RunUntil([] { return false; }, timeoutMs);
    }
    bool HasTimer(HWND hWnd, UINT_PTR id) const;
    size_t PendingMessages() const;

private:
    bool DispatchOne(std::uint64_t deadline);

    CPostedMessages m_posted;
    CTimerTable m_timers;
    std::uint64_t m_now;  // wide so a long virtual run never wraps the ordering
};
