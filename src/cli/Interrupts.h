#pragma once
#include <functional>
#include <utility>
#include <vector>

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal, a dropped SSH session) for a whole
// j3cli run: from Start() on they are blocked in every thread and taken by a thread of their
// own, so a signal never kills the run in the middle of a write and the command can cancel its
// task, close its port, record the job and say so. Child processes inherit the blocked signals
// and take them in the same way.
namespace Interrupts {

// The variable that tells a child of a many-ports run which process is its parent: the child
// then takes the parent's end as a SIGHUP (see Start).
inline constexpr const char* kParentVariable = "J3CLI_MANY_PORTS_PARENT";

// Call before any other thread is made; later calls do nothing. In a child of a many-ports
// run, the parent's death is made a SIGHUP to the child, so that a parent killed outright
// (SIGKILL) still leaves each child to cancel its job and record it.
void Start();
// The first signal that came, or 0.
int Received();
// 128 + the first signal: 129 for SIGHUP, 130 for SIGINT, 143 for SIGTERM.
int ExitCode();
// "SIGHUP", "SIGINT" or "SIGTERM".
const char* Name();
// Readable once a signal came, and again after every further one (for poll).
int WakeFd();
// Drains WakeFd; the signals that came since the last call, in order.
std::vector<int> TakeSignals();
// Called on the watch thread for every signal (empty to stop).
void SetWake(std::function<void()> wake);
// Whether an exit code is that of a run a signal cancelled.
bool IsCancelExitCode(int exitCode);

// Holds a wake for its lifetime: the watch thread must not call into a loop that has gone.
class CWakeScope {
public:
    explicit CWakeScope(std::function<void()> wake) { SetWake(std::move(wake)); }
    ~CWakeScope() { SetWake({}); }
    CWakeScope(const CWakeScope&) = delete;
    CWakeScope& operator=(const CWakeScope&) = delete;
};

}  // namespace Interrupts
