/*
 * Sorts raw error numbers into result kinds, turns a result back into one reportable number, and
 * names errno values and signals.
 */
#include "platform/Result.h"

#include <cerrno>
#include <cstring>

CResult CResult::FromOperation(DWORD lastError, std::string subject) {
    if (lastError == 0) return Ok();
    // Both special codes, 1223 and 1460, lie below 0x10000, so they must be picked out before the
    // final fallback would label them System.
    if (lastError == ERROR_CANCELLED) return Cancelled();
    if (lastError == ERROR_TIMEOUT) return TimedOut({}, 0, std::move(subject));
    if (lastError >= 0x10000) return Program(lastError, std::move(subject));
    return System(lastError, std::move(subject));
}

DWORD CResult::Code() const {
    switch (kind) {
        case ResultKind::Success:
            return 0;
        case ResultKind::Cancelled:
        // A signalled result stores the signal's number in code, and a timed-out one its
        // milliseconds, so neither may be returned as an error.
        case ResultKind::Signalled:
            return ERROR_CANCELLED;
        case ResultKind::TimedOut:
            return ERROR_TIMEOUT;
        default:
            return code != 0 ? code : EIO;  // a failure is never announced as 0
    }
}

std::string ErrnoName(DWORD error) {
    const char* name = error < 4096 ? strerrorname_np(static_cast<int>(error)) : nullptr;
    return name != nullptr ? std::string(name) : "errno " + std::to_string(error);
}

std::string SignalName(int signal) {
    const char* name = sigabbrev_np(signal);
    return name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal);
}
