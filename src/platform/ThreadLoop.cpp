#include "platform/ThreadLoop.h"

#include <algorithm>
#include <thread>

CThreadLoop::CThreadLoop() : m_start(Clock::now()) {}

void CThreadLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    m_posted.Post({hWnd, msg, wParam, lParam});
}

void CThreadLoop::Wake() { m_posted.Wake(); }

std::uint64_t CThreadLoop::Now() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
}

void CThreadLoop::SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) { m_timers.Set(hWnd, id, elapseMs, Now()); }

bool CThreadLoop::KillTimer(HWND hWnd, UINT_PTR id) { return m_timers.Kill(hWnd, id); }

void CThreadLoop::ForgetWindow(HWND hWnd) {
    m_timers.Forget(hWnd);
    m_posted.Forget(hWnd);
}

DWORD CThreadLoop::GetTickCount() { return static_cast<DWORD>(Now()) + 1000; }

void CThreadLoop::Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool CThreadLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const bool limited = timeoutMs != 0xFFFFFFFF;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    while (!done()) {
        // A message waiting is taken at once; otherwise the wait lasts until the next timer.
        const auto due = m_timers.NextDue();
        Clock::time_point wakeAt = due ? TimeOf(*due) : Clock::time_point::max();
        if (limited) wakeAt = std::min(wakeAt, deadline);
        if (const auto message = m_posted.TakeOrWait(wakeAt)) {
            DispatchToWindow(message->hWnd, message->msg, message->wParam, message->lParam);
            continue;
        }
        if (const auto timer = m_timers.TakeDue(Now())) {
            DispatchToWindow(timer->hWnd, WM_TIMER, timer->id, 0);
            continue;
        }
        if (limited && Clock::now() >= deadline) return done();
    }
    return true;
}
