/*
 * Blocks in poll until a descriptor takes bytes again, turning the outcome into 0 or an error
 * code.
 */
#include "serial/WritableWait.h"

#include <poll.h>

#include <cerrno>

DWORD WaitWritable(int fd, DWORD timeoutMs) {
    for (;;) {
        pollfd out{fd, POLLOUT, 0};
        const int ready = ::poll(&out, 1, static_cast<int>(timeoutMs));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return static_cast<DWORD>(errno);
        if (ready == 0) return ERROR_TIMEOUT;
        // Tested before reporting success, because poll can set POLLERR together with POLLOUT.
        if (out.revents & (POLLHUP | POLLERR | POLLNVAL)) return EIO;
        return 0;
    }
}
