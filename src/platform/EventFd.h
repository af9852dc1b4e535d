#pragma once

// An eventfd as a wake-up signal between threads: signalled by one, drained by the waiter.
// Both are quiet: an eventfd refuses a count only at its maximum, and is readable then anyway;
// a drain of one never signalled finds nothing.
void SignalEventFd(int fd);
void DrainEventFd(int fd);
