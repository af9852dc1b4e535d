#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/Types.h"

// The messages posted to a loop's windows, oldest first. Post and Wake from any thread; the
// rest belongs to the loop's thread. Shared by the thread loop and the virtual loop (the Qt
// loop queues Qt events instead).
class CPostedMessages {
public:
    struct Message {
        HWND hWnd;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    using Clock = std::chrono::steady_clock;

    void Post(const Message& message);
    // Ends a wait without a message, so the loop tests its predicate again. Kept until the
    // next wait when nobody waits now: a wake sent just before the wait began is not lost.
    void Wake();
    // The oldest message, without waiting.
    std::optional<Message> Take();
    // The oldest message, waiting for one until `until` (Clock::time_point::max(): for ever)
    // or a Wake; none when the wait ended without one.
    std::optional<Message> TakeOrWait(Clock::time_point until);
    // Drops what is queued for a window that has gone.
    void Forget(HWND hWnd);
    std::size_t Size() const;

private:
    std::optional<Message> PopLocked();

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Message> m_messages;
    bool m_woken = false;
};
