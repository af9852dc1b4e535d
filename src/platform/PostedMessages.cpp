/*
 * A mutex-guarded queue joined to a wake flag, with one condition variable announcing a change to
 * either. Both are changed under the lock and announced after it is released, so a woken waiter
 * need not block on the notifier.
 */
#include "platform/PostedMessages.h"

#include <algorithm>

void CPostedMessages::Post(const Message& message) {
    {
        std::lock_guard guard(m_lock);
        m_messages.push_back(message);
    }
    m_changed.notify_one();
}

void CPostedMessages::Wake() {
    {
        std::lock_guard guard(m_lock);
        m_woken = true;
    }
    m_changed.notify_one();
}

// The caller must already hold m_lock, which is not recursive.
std::optional<CPostedMessages::Message> CPostedMessages::PopLocked() {
    if (m_messages.empty()) return std::nullopt;
    Message message = m_messages.front();
    m_messages.pop_front();
    return message;
}

std::optional<CPostedMessages::Message> CPostedMessages::Take() {
    std::lock_guard guard(m_lock);
    return PopLocked();
}

std::optional<CPostedMessages::Message> CPostedMessages::TakeOrWait(Clock::time_point until) {
    std::unique_lock guard(m_lock);
    // Testing state rather than the notification covers spurious wake-ups and posts made before
    // the wait.
    const auto ready = [this] { return !m_messages.empty() || m_woken; };
    if (until == Clock::time_point::max())
        m_changed.wait(guard, ready);
    else
        m_changed.wait_until(guard, until, ready);
    // Cleared however the wait ended, so several wakes collapse into one.
    m_woken = false;
    return PopLocked();
}

void CPostedMessages::Forget(HWND hWnd) {
    std::lock_guard guard(m_lock);
    std::erase_if(m_messages, [&](const Message& m) { return m.hWnd == hWnd; });
}

std::size_t CPostedMessages::Size() const {
    std::lock_guard guard(m_lock);
    return m_messages.size();
}
