/*
 * Delivers posted messages and timers on the thread that calls RunUntil. Any thread may add to
 * m_posted under m_lock and signal m_wake, while m_timers has no lock and belongs to the owning
 * thread. Each turn of RunUntil tests the predicate, waits if nothing is posted, then delivers one
 * message or, failing that, one due timer.
 */
#include "platform/ThreadLoop.h"

#include <algorithm>
#include <thread>

CThreadLoop::CThreadLoop() : m_start(Clock::now()) {}

void CThreadLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard guard(m_lock);
        m_posted.push_back({hWnd, msg, wParam, lParam});
    }
    m_wake.notify_one();
}

void CThreadLoop::Wake() {
    { std::lock_guard guard(m_lock); }
    m_wake.notify_one();
}

void CThreadLoop::SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) {
    // Removing the old timer first keeps each pair of window and id in the list at most once,
    // which KillTimer relies on when it erases a single match.
    KillTimer(hWnd, id);
    m_timers.push_back({hWnd, id, elapseMs, Clock::now() + std::chrono::milliseconds(elapseMs)});
}

bool CThreadLoop::KillTimer(HWND hWnd, UINT_PTR id) {
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

void CThreadLoop::ForgetWindow(HWND hWnd) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.hWnd == hWnd; });
    std::lock_guard guard(m_lock);
    std::erase_if(m_posted, [&](const Message& m) { return m.hWnd == hWnd; });
}

DWORD CThreadLoop::GetTickCount() {
    using namespace std::chrono;
    // The count starts at 1000, so 1500 ms after construction it reads 2500.
    return static_cast<DWORD>(duration_cast<milliseconds>(Clock::now() - m_start).count()) + 1000;
}

void CThreadLoop::Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool CThreadLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const bool limited = timeoutMs != 0xFFFFFFFF;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    while (!done()) {
        Message message{};
        bool havePosted = false;
        {
            std::unique_lock guard(m_lock);
            if (m_posted.empty()) {
                // max() stands for "no timer and no time limit"; then only a notify can end the
                // wait. Otherwise the thread sleeps until the earliest timer or the deadline,
                // whichever comes first.
                Clock::time_point wakeAt = Clock::time_point::max();
                for (const Timer& t : m_timers) wakeAt = std::min(wakeAt, t.due);
                if (limited) wakeAt = std::min(wakeAt, deadline);
                if (wakeAt == Clock::time_point::max())
                    m_wake.wait(guard);
                else
                    m_wake.wait_until(guard, wakeAt);
            }
            // Tested again because the wait also ends on a timeout, a Wake or a spurious wakeup,
            // all of which can leave the queue empty.
            if (!m_posted.empty()) {
                message = m_posted.front();
                m_posted.pop_front();
                havePosted = true;
            }
        }
        if (havePosted) {
            // The lock is already released here, so the handler can Post or run a nested RunUntil
            // without deadlock.
            DispatchToWindow(message.hWnd, message.msg, message.wParam, message.lParam);
            continue;
        }
        const Clock::time_point now = Clock::now();
        auto due = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.due <= now; });
        if (due != m_timers.end()) {
            // Rescheduled before delivery, because the handler may set or kill timers and so
            // invalidate the iterator. Counting from now skips missed periods: a 100 ms timer due
            // at 500 but seen at 730 is next due at 830.
            due->due = now + std::chrono::milliseconds(std::max<UINT>(due->period, 1));
            const HWND hWnd = due->hWnd;
            const UINT_PTR id = due->id;
            DispatchToWindow(hWnd, WM_TIMER, id, 0);
            continue;
        }
        if (limited && now >= deadline) return done();
    }
    return true;
}
