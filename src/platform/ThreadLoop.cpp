#include "platform/ThreadLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/EventFd.h"

CThreadLoop::CThreadLoop() : m_start(Clock::now()), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CThreadLoop::~CThreadLoop() {
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void CThreadLoop::SignalWake() { SignalEventFd(m_wakeFd); }

void CThreadLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    m_posted.Post({hWnd, msg, wParam, lParam});
    // Looked at after the message is queued: either the sleeper finds the message before it
    // sleeps, or this finds it asleep and wakes it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (m_sleeping.load()) SignalWake();
}

void CThreadLoop::Wake() {
    m_woken.store(true);
    if (m_wakeFd < 0) m_posted.Wake();
    if (m_sleeping.load()) SignalWake();
}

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

bool CThreadLoop::WatchDescriptor(int fd, std::function<void(short revents)> ready) {
    if (m_wakeFd < 0 || fd < 0 || !ready) return false;
    UnwatchDescriptor(fd);
    m_watches.push_back({fd, std::move(ready), Clock::time_point{}});
    return true;
}

void CThreadLoop::HoldDescriptor(int fd, DWORD ms) {
    for (Watch& w : m_watches) {
        if (w.fd != fd) continue;
        w.heldUntil =
            ms == kHoldUntilReleased ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
    }
}

void CThreadLoop::UnwatchDescriptor(int fd) {
    std::erase_if(m_watches, [fd](const Watch& w) { return w.fd == fd; });
}

void CThreadLoop::Wait(Clock::time_point wakeAt) {
    if (m_wakeFd < 0) {
        // Without an eventfd (descriptors exhausted) the loop waits on the queue alone.
        if (const auto message = m_posted.TakeOrWait(wakeAt))
            DispatchToWindow(message->hWnd, message->msg, message->wParam, message->lParam);
        return;
    }
    m_sleeping.store(true);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // A post or a wake that came before the flag was up found nobody to signal.
    if (m_posted.Size() > 0 || m_woken.exchange(false)) {
        m_sleeping.store(false);
        return;
    }
    const Clock::time_point now = Clock::now();
    std::vector<pollfd>& fds = m_pollFds;
    fds.assign(1, {m_wakeFd, POLLIN, 0});
    for (const Watch& w : m_watches) {
        if (w.heldUntil <= now)
            fds.push_back({w.fd, POLLIN, 0});
        else
            wakeAt = std::min(wakeAt, w.heldUntil);
    }
    timespec timeout{};
    const timespec* limit = nullptr;
    if (wakeAt != Clock::time_point::max()) {
        const auto ns =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now).count());
        timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        limit = &timeout;
    }
    const int ready = ::ppoll(fds.data(), fds.size(), limit, nullptr);
    m_sleeping.store(false);
    if (ready <= 0) return;
    if (fds[0].revents & POLLIN) DrainEventFd(m_wakeFd);
    m_woken.store(false);
    // A copy: a watcher told may watch or unwatch, and a nested loop may wait meanwhile.
    const std::vector<pollfd> told(fds.begin() + 1, fds.end());
    for (const pollfd& f : told) {
        if (f.revents == 0) continue;
        // Looked up afresh: a watcher told before may have unwatched or held this one.
        const auto w = std::find_if(m_watches.begin(), m_watches.end(), [&](const Watch& x) { return x.fd == f.fd; });
        if (w == m_watches.end() || w->heldUntil > Clock::now()) continue;
        const std::function<void(short)> tell = w->ready;
        tell(f.revents);
    }
}

bool CThreadLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const bool limited = timeoutMs != 0xFFFFFFFF;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    while (!done()) {
        // A message waiting is taken at once; otherwise the wait lasts until the next timer.
        if (const auto message = m_posted.Take()) {
            DispatchToWindow(message->hWnd, message->msg, message->wParam, message->lParam);
            continue;
        }
        if (const auto timer = m_timers.TakeDue(Now())) {
            DispatchToWindow(timer->hWnd, WM_TIMER, timer->id, 0);
            continue;
        }
        if (limited && Clock::now() >= deadline) return done();
        const auto due = m_timers.NextDue();
        Clock::time_point wakeAt = due ? TimeOf(*due) : Clock::time_point::max();
        if (limited) wakeAt = std::min(wakeAt, deadline);
        Wait(wakeAt);
    }
    return true;
}
