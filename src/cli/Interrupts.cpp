#include "cli/Interrupts.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Watch {
    std::atomic<int> first{0};
    int pipe[2] = {-1, -1};
    std::mutex lock;
    std::function<void()> wake;
};

Watch& State() {
    static Watch watch;
    return watch;
}

// A child of a many-ports run: the parent's end comes as SIGHUP, which cancels the job as a
// closed terminal does. A parent that died before the prctl is told by the parent pid, which is
// no longer the one the parent gave. (The signal comes when the thread that started the child
// ends: the parent starts its children from its main thread.)
void WatchParent() {
    const char* text = std::getenv(Interrupts::kParentVariable);
    if (text == nullptr) return;
    char* end = nullptr;
    const long expected = std::strtol(text, &end, 10);
    const bool valid = end != text && *end == '\0' && expected > 1;
    ::unsetenv(Interrupts::kParentVariable);  // not for anything this process starts
    if (!valid) return;
    ::prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (::getppid() != static_cast<pid_t>(expected)) ::kill(::getpid(), SIGHUP);
}

}  // namespace

namespace Interrupts {

void Start() {
    static std::once_flag once;
    std::call_once(once, [] {
        Watch& w = State();
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        if (::pipe2(w.pipe, O_CLOEXEC | O_NONBLOCK) != 0) w.pipe[0] = w.pipe[1] = -1;
        std::thread([set] {
            Watch& s = State();
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) != 0) continue;
                int expected = 0;
                s.first.compare_exchange_strong(expected, signal);
                const unsigned char byte = static_cast<unsigned char>(signal);
                if (s.pipe[1] >= 0) [[maybe_unused]]
                    const ssize_t n = ::write(s.pipe[1], &byte, 1);
                std::lock_guard guard(s.lock);
                if (s.wake) s.wake();
            }
        }).detach();
        WatchParent();
    });
}

int Received() { return State().first.load(); }

int ExitCode() { return Received() == 0 ? 0 : 128 + Received(); }

const char* Name() {
    switch (Received()) {
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "SIGINT";
    }
}

bool IsCancelExitCode(int exitCode) {
    return exitCode == 128 + SIGINT || exitCode == 128 + SIGTERM || exitCode == 128 + SIGHUP;
}

int WakeFd() { return State().pipe[0]; }

std::vector<int> TakeSignals() {
    std::vector<int> signals;
    unsigned char bytes[64];
    for (ssize_t n; WakeFd() >= 0 && (n = ::read(WakeFd(), bytes, sizeof bytes)) > 0;)
        signals.insert(signals.end(), bytes, bytes + n);
    return signals;
}

void SetWake(std::function<void()> wake) {
    std::lock_guard guard(State().lock);
    State().wake = std::move(wake);
}

}  // namespace Interrupts
