#pragma once
#include <string>
#include <utility>

#include "platform/Types.h"

// What a failure was, carried unchanged from where it happens to where it is shown: the code
// alone cannot say it, since an errno, a transfer library code and a code of this program
// share one number space and a time-out is no cancel.
enum class ResultKind {
    Success,
    System,     // code: errno
    Internet,   // code: 12000 + the transfer library's code
    Program,    // code: this program's own (0xE200nnnn, 0xA200nnnn, 0x0001nnnn)
    Cancelled,  // by the user
    Signalled,  // cancelled by a signal; code: the signal's number
    TimedOut,   // code: how long was waited, in ms; waitedFor: what for
    UnitLost,   // the port's device went away; code: its errno, 0 when none was seen
};

struct CResult {
    ResultKind kind = ResultKind::Success;
    DWORD code = 0;
    std::string subject;    // the port or file it concerns, where one does
    std::string waitedFor;  // TimedOut: "an answer from the J3", ...
    UINT operation = 0;     // System, Program: the string that says what failed ("Could not read from %s"), where known

    static CResult Ok() { return {}; }
    static CResult System(DWORD error, std::string subject = {}, UINT operation = 0) {
        return {ResultKind::System, error, std::move(subject), {}, operation};
    }
    static CResult Internet(DWORD code) { return {ResultKind::Internet, code, {}, {}}; }
    static CResult Program(DWORD code, std::string subject = {}) {
        return {ResultKind::Program, code, std::move(subject), {}};
    }
    static CResult Cancelled() { return {ResultKind::Cancelled, 0, {}, {}}; }
    static CResult Signalled(int signal) { return {ResultKind::Signalled, static_cast<DWORD>(signal), {}, {}}; }
    static CResult TimedOut(std::string waitedFor, DWORD waitedMs, std::string subject = {}) {
        return {ResultKind::TimedOut, waitedMs, std::move(subject), std::move(waitedFor)};
    }
    static CResult UnitLost(std::string port, DWORD error = 0) {
        return {ResultKind::UnitLost, error, std::move(port), {}};
    }
    // What a port or file operation left as its last error: its own codes lie above every
    // errno value (see Types.h), so the origin tells the kind; 0 stays a success.
    static CResult FromOperation(DWORD lastError, std::string subject = {});

    bool Succeeded() const { return kind == ResultKind::Success; }
    bool IsFailure() const { return kind != ResultKind::Success; }
    bool IsCancel() const { return kind == ResultKind::Cancelled || kind == ResultKind::Signalled; }
    // The 32-bit code of the reporting messages (MachineFinished's parameter, "Error code 0x…"):
    // 0 only for a success; ERROR_CANCELLED for a cancel, ERROR_TIMEOUT for a time-out.
    DWORD Code() const;

    bool operator==(const CResult&) const = default;
};

// "EIO", "SIGTERM": the symbolic names a technician can search for; a number when unknown.
std::string ErrnoName(DWORD error);
std::string SignalName(int signal);

inline bool Failed(const CResult& result) { return result.IsFailure(); }
