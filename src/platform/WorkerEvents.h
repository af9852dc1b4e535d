#pragma once
#include <deque>
#include <mutex>
#include <utility>

#include "platform/Window.h"

// Events from a worker thread to a window of the GUI thread: queued in order, announced by one
// posted message whenever the queue was empty, and taken by the window when that message comes.
// Once the window closes the channel, nothing the worker posts reaches it any more, so a run that
// was cancelled cannot act on a window that has moved on.
template <class Event>
class CWorkerEvents {
public:
    CWorkerEvents(HWND window, UINT message) : m_window(window), m_message(message) {}
    CWorkerEvents(const CWorkerEvents&) = delete;
    CWorkerEvents& operator=(const CWorkerEvents&) = delete;

    // Worker: false, and the event dropped, once the channel is closed.
    bool Post(Event event) {
        bool announce = false;
        {
            std::lock_guard guard(m_queueLock);
            if (m_closed) return false;
            announce = m_events.empty();
            m_events.push_back(std::move(event));
        }
        if (announce) PostMessage(m_window, m_message, 0, 0);
        return true;
    }

    // Worker: runs `action` only while the channel is open, and a Close waits for it, so a close
    // falls wholly before or after it (with the events it posts). False when it did not run.
    template <class F>
    bool WhileOpen(F&& action) {
        std::lock_guard guard(m_actionLock);
        if (IsClosed()) return false;
        std::forward<F>(action)();
        return true;
    }

    // GUI: what is queued, oldest first. Still given after a close: it was posted before it.
    std::deque<Event> Take() {
        std::lock_guard guard(m_queueLock);
        return std::exchange(m_events, {});
    }

    // GUI: once it returns, no action of WhileOpen runs and no event is queued any more.
    void Close() {
        std::lock_guard action(m_actionLock);
        std::lock_guard queue(m_queueLock);
        m_closed = true;
    }

    bool IsClosed() const {
        std::lock_guard guard(m_queueLock);
        return m_closed;
    }

private:
    const HWND m_window;
    const UINT m_message;
    std::mutex m_actionLock;
    mutable std::mutex m_queueLock;
    std::deque<Event> m_events;
    bool m_closed = false;
};
