/*
 * Runs one body on a background thread that can block on a device and still be woken. Stop and
 * WakeForRoom signal two eventfds from outside, and Wait and Pause poll them from within the body.
 * The end of the body is told through m_hasEnded and a condition variable, because joining a
 * std::thread has no time limit.
 */
#include "serial/LinkReader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "platform/EventFd.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kInfinite = 0xFFFFFFFF;

}  // namespace

CLinkReader::~CLinkReader() {
    // The thread polls both eventfds, so it has to end before they are closed.
    Stop(kInfinite);
    if (m_stopFd >= 0) ::close(m_stopFd);
    if (m_roomFd >= 0) ::close(m_roomFd);
}

DWORD CLinkReader::Start(std::function<void()> body, UINT& failedStep) {
    if (m_thread.joinable()) return 0;
    failedStep = IDS_PORT_EVENT_FAILED;
    if (m_stopFd < 0) m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_roomFd < 0) m_roomFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0 || m_roomFd < 0) return static_cast<DWORD>(errno);
    failedStep = IDS_PORT_THREAD_FAILED;
    // Wait and Pause leave the stop signal set, so one from the last run would end the new body at
    // its first wait.
    DrainEventFd(m_stopFd);
    {
        std::lock_guard guard(m_endLock);
        m_hasEnded = false;
    }
    try {
        m_thread = std::thread([this, body = std::move(body)] {
            body();
            {
                std::lock_guard guard(m_endLock);
                m_hasEnded = true;
            }
            m_ended.notify_all();
        });
    } catch (const std::system_error& e) {
        std::lock_guard guard(m_endLock);
        m_hasEnded = true;
        return static_cast<DWORD>(e.code().value());
    }
    failedStep = 0;
    return 0;
}

CLinkReader::Wake CLinkReader::Wait(int deviceFd, bool watchDevice, short& revents) {
    revents = 0;
    pollfd fds[3] = {{m_stopFd, POLLIN, 0}, {m_roomFd, POLLIN, 0}, {deviceFd, POLLIN, 0}};
    // Without watchDevice, poll does not see the device, so its unread bytes cannot end the wait.
    const nfds_t count = watchDevice ? 3 : 2;
    while (::poll(fds, count, -1) < 0) {
        if (errno != EINTR) return Wake::Error;
    }
    // Stop is tested first, so it wins over waiting data.
    if (fds[0].revents != 0) return Wake::Stop;
    if (fds[1].revents & POLLIN) DrainEventFd(m_roomFd);
    if (count < 3 || fds[2].revents == 0) return Wake::Room;
    // poll reports POLLHUP and POLLERR unasked, so a hang-up arrives here as Device too.
    revents = fds[2].revents;
    return Wake::Device;
}

bool CLinkReader::Pause(int ms) {
    pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {m_roomFd, POLLIN, 0}};
    if (::poll(fds, 2, ms) <= 0) return true;
    if (fds[0].revents != 0) return false;
    DrainEventFd(m_roomFd);
    return true;
}

void CLinkReader::WakeForRoom() {
    if (m_roomFd >= 0) SignalEventFd(m_roomFd);
}

bool CLinkReader::Stop(DWORD timeoutMs) {
    if (!m_thread.joinable()) return true;
    SignalEventFd(m_stopFd);
    {
        std::unique_lock guard(m_endLock);
        if (timeoutMs == kInfinite) {
            m_ended.wait(guard, [this] { return m_hasEnded; });
        } else if (!m_ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_hasEnded; })) {
            // The thread stays joinable and the stop signal set, so a later Stop can wait again.
            return false;
        }
    }
    m_thread.join();
    return true;
}

bool CLinkReader::IsRunning() const {
    std::lock_guard guard(m_endLock);
    return m_thread.joinable() && !m_hasEnded;
}
