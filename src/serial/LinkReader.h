#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Types.h"

// The background reader thread of a link, with what it waits on besides its device: a stop and a
// "the receive queue has room again" signal (eventfds), and the end that StopReader waits for.
class CLinkReader {
public:
    enum class Wake { Stop, Device, Room, Error };

    CLinkReader() = default;
    ~CLinkReader();
    CLinkReader(const CLinkReader&) = delete;
    CLinkReader& operator=(const CLinkReader&) = delete;

    // Runs body on the thread; 0, or the errno of the eventfds (failedStep IDS_PORT_EVENT_FAILED)
    // or of the thread (IDS_PORT_THREAD_FAILED).
    DWORD Start(std::function<void()> body, UINT& failedStep);
    // For the body: waits until the device fd has something (with watchDevice), a stop or room
    // came. Device gives the fd's events in revents; Error leaves the errno of poll.
    Wake Wait(int deviceFd, bool watchDevice, short& revents);
    // For the body: lets ms pass unless a stop comes (false then); room meanwhile is taken.
    bool Pause(int ms);
    // From the consumer: the queue has room again.
    void WakeForRoom();
    // True when the thread ended within timeoutMs (0xFFFFFFFF: no limit), or never ran.
    bool Stop(DWORD timeoutMs);
    bool IsRunning() const;

private:
    int m_stopFd = -1;
    int m_roomFd = -1;
    std::thread m_thread;
    mutable std::mutex m_endLock;
    std::condition_variable m_ended;
    bool m_hasEnded = true;  // guarded by m_endLock
};
