/*
 * Opens TCP connections to a named server without waiting past a time limit. ConnectToServer
 * resolves the name, then tries the addresses in turn against one shared deadline, and the first
 * socket that connects becomes the caller's to close. CheckServerReachable runs the same path and
 * keeps only the result.
 */
#include "serial/ServerConnect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    // Clamped at 0 because poll takes a negative timeout as "wait for ever".
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Connects the socket to one address without blocking past the deadline: 0, or why not.
DWORD ConnectSocket(int fd, const addrinfo& address, Clock::time_point deadline) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return static_cast<DWORD>(errno);
        for (;;) {
            pollfd out{fd, POLLOUT, 0};
            const int ready = ::poll(&out, 1, MsLeft(deadline));
            // A signal does not extend the wait: the next round asks MsLeft again for what
            // remains.
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return static_cast<DWORD>(errno);
            if (ready == 0) return ETIMEDOUT;
            break;
        }
        // Writable means only that the attempt has ended, refused or not; SO_ERROR holds how.
        int result = 0;
        socklen_t length = sizeof result;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
        if (result != 0) return static_cast<DWORD>(result);
    }
    // Every packet of a load waits for a one-byte answer: Nagle's delay would hold each one back.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return static_cast<DWORD>(errno);
    return 0;
}

// The socket connected to one address, or -1 with error.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, DWORD& error) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = static_cast<DWORD>(errno);
        return -1;
    }
    error = ConnectSocket(fd, address, deadline);
    if (error == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

int ConnectToServer(const NetworkPortName& server, DWORD timeoutMs, DWORD& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(server.port);
    const int lookup = ::getaddrinfo(server.host.c_str(), service.c_str(), &hints, &found);
    if (lookup != 0) {
        error = lookup == EAI_SYSTEM ? static_cast<DWORD>(errno) : ERROR_SERIAL_SERVER_NOT_FOUND;
        return -1;
    }
    // The clock starts after the look-up and is shared: with 5000 ms, a first address that takes
    // 3000 leaves 2000 for the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Stands when no address is tried, as with a timeout of 0; otherwise the last attempt's result
    // replaces it, 0 on success.
    error = ETIMEDOUT;
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0 && MsLeft(deadline) > 0; a = a->ai_next)
        fd = ConnectOne(*a, deadline, error);
    ::freeaddrinfo(found);
    return fd;
}

DWORD CheckServerReachable(const NetworkPortName& server, DWORD timeoutMs) {
    DWORD error = 0;
    const int fd = ConnectToServer(server, timeoutMs, error);
    if (fd < 0) return error;
    ::close(fd);
    return 0;
}
