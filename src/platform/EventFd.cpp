/*
 * Signalling adds one to the eventfd's 64-bit counter; draining takes the count with one 8-byte
 * read.
 */
#include "platform/EventFd.h"

#include <unistd.h>

#include <cstdint>

void SignalEventFd(int fd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}

void DrainEventFd(int fd) {
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
}
