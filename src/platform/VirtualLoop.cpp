/*
 * Delivers posted messages and timers by a counter instead of a real clock. RunUntil repeats
 * DispatchOne, which hands out one posted message or, when none waits, one timer. Timers are set
 * against the same counter, m_now, that DispatchOne moves.
 */
#include "platform/VirtualLoop.h"

#include <algorithm>

void CVirtualLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    m_posted.Post({hWnd, msg, wParam, lParam});
}

void CVirtualLoop::SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) { m_timers.Set(hWnd, id, elapseMs, m_now); }

bool CVirtualLoop::KillTimer(HWND hWnd, UINT_PTR id) { return m_timers.Kill(hWnd, id); }

void CVirtualLoop::ForgetWindow(HWND hWnd) {
    m_timers.Forget(hWnd);
    m_posted.Forget(hWnd);
}

bool CVirtualLoop::HasTimer(HWND hWnd, UINT_PTR id) const { return m_timers.Has(hWnd, id); }

size_t CVirtualLoop::PendingMessages() const { return m_posted.Size(); }

bool CVirtualLoop::DispatchOne(std::uint64_t deadline) {
    if (const auto message = m_posted.Take()) {
        DispatchToWindow(message->hWnd, message->msg, message->wParam, message->lParam);
        return true;
    }
    // Idle: the clock jumps to the next timer.
    const auto due = m_timers.NextDue();
    if (!due || *due > deadline) return false;
    // A Sleep may have moved the clock past the due time; max keeps it from going back.
    m_now = std::max(m_now, *due);
    const auto timer = m_timers.TakeDue(m_now);
    DispatchToWindow(timer->hWnd, WM_TIMER, timer->id, 0);
    return true;
}

bool CVirtualLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    // From 1000 with a timeout of 500, a timer due at 1500 still fires; one due at 1501 does not,
    // and the clock ends at 1500.
    const std::uint64_t deadline = timeoutMs == 0xFFFFFFFF ? UINT64_MAX : m_now + timeoutMs;
    while (!done()) {
        if (!DispatchOne(deadline)) {
            if (deadline != UINT64_MAX) m_now = std::max(m_now, deadline);
            return done();
        }
    }
    return true;
}
