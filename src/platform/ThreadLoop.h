#pragma once
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/PostedMessages.h"
#include "platform/TimerTable.h"

// Real-time loop run by the thread that owns the windows (the CLI's main thread, integration
// tests). Other threads may Post; the owning thread sleeps in poll() between events, on an
// eventfd that a post from another thread signals and on the descriptors it was asked to watch.
class CThreadLoop final : public IMessageLoop {
public:
    CThreadLoop();
    ~CThreadLoop() override;
    CThreadLoop(const CThreadLoop&) = delete;
    CThreadLoop& operator=(const CThreadLoop&) = delete;

    void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR id) override;
    void ForgetWindow(HWND hWnd) override;
    DWORD GetTickCount() override;
    void Sleep(DWORD ms) override;
    bool RunUntil(const std::function<bool()>& done, DWORD timeoutMs = 0xFFFFFFFF) override;
    bool WatchDescriptor(int fd, std::function<void(short revents)> ready) override;
    void HoldDescriptor(int fd, DWORD ms) override;
    void UnwatchDescriptor(int fd) override;

    // Wakes a RunUntil so it tests its predicate again (for predicates set from other threads).
    void Wake();

private:
    using Clock = CPostedMessages::Clock;

    struct Watch {
        int fd;
        std::function<void(short)> ready;
        Clock::time_point heldUntil;  // not waited on before; max(): until released
    };

    // The loop's clock: milliseconds since m_start, as the timer table keeps time.
    std::uint64_t Now() const;
    Clock::time_point TimeOf(std::uint64_t ms) const { return m_start + std::chrono::milliseconds(ms); }
    // Sleeps until wakeAt, a post from another thread, a wake or a watched fd's event, and
    // tells the watchers that have one.
    void Wait(Clock::time_point wakeAt);
    void SignalWake();

    CPostedMessages m_posted;
    CTimerTable m_timers;           // owning thread only
    std::vector<Watch> m_watches;   // owning thread only
    std::vector<pollfd> m_pollFds;  // Wait's, kept so a wait allocates nothing
    Clock::time_point m_start;
    int m_wakeFd = -1;
    // Set while the owning thread is (about to be) in poll(): only then does a post signal
    // the eventfd, so the loop's own posts cost no system call.
    std::atomic<bool> m_sleeping{false};
    std::atomic<bool> m_woken{false};
};
