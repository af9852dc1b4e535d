/*
 * Delivers messages and timers against a counter instead of a real clock, so runs never wait and
 * repeat in the same order. RunUntil calls DispatchOne until the predicate holds or nothing is
 * left to do before the deadline. Only the posted queue is locked; the clock and the timers belong
 * to one thread.
 */
#include "platform/VirtualLoop.h"

#include <algorithm>

void CVirtualLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::lock_guard guard(m_postLock);
    m_posted.push_back({hWnd, msg, wParam, lParam});
}

void CVirtualLoop::SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) {
    KillTimer(hWnd, id);
    m_timers.push_back({hWnd, id, elapseMs, m_now + elapseMs, m_timerOrder++});
}

bool CVirtualLoop::KillTimer(HWND hWnd, UINT_PTR id) {
    auto it =
        std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == id; });
    if (it == m_timers.end()) return false;
    m_timers.erase(it);
    return true;
}

void CVirtualLoop::ForgetWindow(HWND hWnd) {
    std::erase_if(m_timers, [&](const Timer& t) { return t.hWnd == hWnd; });
    std::lock_guard guard(m_postLock);
    std::erase_if(m_posted, [&](const Message& m) { return m.hWnd == hWnd; });
}

bool CVirtualLoop::HasTimer(HWND hWnd, UINT_PTR id) const {
    return std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.hWnd == hWnd && t.id == id; });
}

size_t CVirtualLoop::PendingMessages() const {
    std::lock_guard guard(m_postLock);
    return m_posted.size();
}

// Delivers one posted message or, if there is none, the earliest timer. Returns false when the
// queue is empty and no timer falls due by the deadline; a timer due exactly on it still runs.
bool CVirtualLoop::DispatchOne(std::uint64_t deadline) {
    Message message{};
    bool havePosted = false;
    {
        // Held only while the message is copied out, since a handler that posts would otherwise
        // deadlock on the same mutex.
        std::lock_guard guard(m_postLock);
        if (!m_posted.empty()) {
            message = m_posted.front();
            m_posted.pop_front();
            havePosted = true;
        }
    }
    if (havePosted) {
        DispatchToWindow(message.hWnd, message.msg, message.wParam, message.lParam);
        return true;
    }
    if (m_timers.empty()) return false;
    auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Timer& a, const Timer& b) {
        // Timers due at the same tick fire in the order they were set or last fired, which keeps
        // runs repeatable.
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    if (next->due > deadline) return false;
    // Sleep may have moved the clock past the due time already; max keeps it from going back.
    m_now = std::max(m_now, next->due);
    // Periodic, as on the desktop: the handler kills it if it wants one shot.
    next->due = m_now + std::max<UINT>(next->period, 1);
    // A fresh number puts this timer behind others due at the same tick. This too is done before
    // delivery, as the handler may change m_timers and invalidate next.
    next->order = m_timerOrder++;
    const HWND hWnd = next->hWnd;
    const UINT_PTR id = next->id;
    DispatchToWindow(hWnd, WM_TIMER, id, 0);
    return true;
}

bool CVirtualLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const std::uint64_t deadline = timeoutMs == 0xFFFFFFFF ? UINT64_MAX : m_now + timeoutMs;
    while (!done()) {
        if (!DispatchOne(deadline)) {
            // A timed run that goes idle ends with the clock on its deadline, as if the time had
            // been waited out: from 1000 with a timeout of 5000 it ends at 6000. An unlimited run
            // returns with the clock where it is.
            if (deadline != UINT64_MAX) m_now = std::max(m_now, deadline);
            return done();
        }
    }
    return true;
}
