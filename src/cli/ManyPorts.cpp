/*
 * Runs one job on several ports at once by starting this program again for each port and gathering
 * what the copies print. RunOnPorts and FindJ3Ports build argument lists and run records in step;
 * RunChildren starts a CChild for each list and polls their pipes in a single loop until the
 * streams have closed. A parsed stdout line updates the PortRun at the same index before the
 * caller's handler sees it, while stderr supplies error text. The exit status comes last and can
 * still turn a reported success into a failure.
 */
#include "cli/ManyPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include <QJsonArray>

#include "cli/Interrupts.h"
#include "cli/Json.h"
#include "cli/NetworkPorts.h"
#include "model/Model.h"
#include "serial/PortDiscovery.h"

extern char** environ;

namespace {

// This very program, for the children.
std::string SelfPath() {
    char path[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "j3cli";
    return std::string(path, static_cast<size_t>(n));
}

// One child with its stdout and stderr read as lines.
class CChild {
public:
    // A copy would signal, reap and close the same pid and descriptors a second time.
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    CChild() = default;
    ~CChild() {
        // A child that Wait has not collected is ended and reaped here, so that no zombie remains;
        // waitpid blocks until it has gone.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : m_fds)
            if (fd >= 0) ::close(fd);
    }

    bool Start(const std::vector<std::string>& argv) {
        int out[2], err[2];
        // O_CLOEXEC keeps the original pipe ends out of spawned programs, while the dup2 copies on
        // 1 and 2 come without that flag and survive the exec. This process closes its own write
        // ends after the spawn, because read reports no end of stream while one of them is open.
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<char*> args;
        // The pointers lead into argv's strings, which outlive the spawn call; a null pointer has
        // to end the array.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The child cancels its job and records it when this process ends before it does,
        // however this process ends (see Interrupts::Start).
        const std::string parentPrefix = std::string(Interrupts::kParentVariable) + "=";
        std::string parent = parentPrefix + std::to_string(::getpid());
        std::vector<char*> env;
        // An inherited entry is left out, as when this process is itself such a child, so that the
        // new child finds just one parent pid.
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).substr(0, parentPrefix.size()) != parentPrefix) env.push_back(*e);
        env.push_back(parent.data());
        env.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The read ends are kept even when the spawn failed: with the write ends closed they
        // report their end at once, and the polling loop finishes this child like the others, with
        // exit code -1.
        m_fds[0] = out[0];
        m_fds[1] = err[0];
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }

    // Reads what is there on stream i (0 stdout, 1 stderr); false once it has ended.
    bool Pump(int i, std::vector<std::string>& lines) {
        char buffer[4096];
        // One read per call, made after poll reported the stream, so that a quiet child does not
        // hold up the others.
        const ssize_t n = ::read(m_fds[i], buffer, sizeof buffer);
        if (n <= 0) {
            ::close(m_fds[i]);
            m_fds[i] = -1;
            return false;
        }
        std::string& pending = m_pending[i];
        pending.append(buffer, static_cast<size_t>(n));
        // A read can stop in the middle of a line: from "ab\ncd" the line "ab" is handed out, and
        // "cd" waits in m_pending for its rest.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            lines.push_back(pending.substr(0, nl));
        return true;
    }

    int Fd(int i) const { return m_fds[i]; }
    // Passes a signal on to the child while it runs.
    void Signal(int signal) const {
        if (m_pid > 0) ::kill(m_pid, signal);
    }
    bool Ended() const { return m_fds[0] < 0 && m_fds[1] < 0; }
    int Wait() {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid) return -1;
        // Marks the pid as collected. The system may give the number to another process, which
        // Signal and the destructor must not hit.
        m_pid = -1;
        // A child killed by a signal gets the shell's form of exit code: SIGTERM, 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    int m_fds[2] = {-1, -1};
    std::string m_pending[2];
};

// The revision of the part a run loads, as the contact found it: "mcu", "svga" or "fpga" with
// the slot.
std::string PartRevision(const QJsonObject& contact, const std::string& part) {
    // For "fpga2" the fifth character gives array index 2; an index past the end yields an
    // undefined value and so an empty string.
    if (part.rfind("fpga", 0) == 0 && part.size() == 5)
        return contact.value(QLatin1String("fpga")).toArray().at(part[4] - '0').toString().toStdString();
    return JsonTextOf(contact, part.c_str());
}

void TakeEvent(PortRun& run, const QJsonObject& event, const std::string& part) {
    const std::string name = JsonTextOf(event, "event");
    if (name == "contact") {
        run.unit = JsonTextOf(event, "device");
        run.revision = PartRevision(event, part);
    } else if (name == "progress") {
        // A percent that is missing or not a number becomes -1, the value a run starts with.
        run.percent = event.value(QLatin1String("percent")).toInt(-1);
    } else if (name == "result") {
        run.ok = event.value(QLatin1String("ok")).toBool(false);
        // After a failure, or a success that names no revision, the one found at contact stays.
        if (run.ok && event.contains(QLatin1String("revision"))) run.revision = JsonTextOf(event, "revision");
        if (event.contains(QLatin1String("error"))) run.error = JsonTextOf(event, "error");
    }
}

// Runs children for every argument list at once; each gets its own run record.
void RunChildren(const std::vector<std::vector<std::string>>& argvs, std::vector<PortRun>& runs,
                 const std::string& part, const PortLineHandler& onEvent, const PortLineHandler& onMessage = {}) {
    using Clock = std::chrono::steady_clock;
    // argvs, runs, children and started share one index, so runs must hold a record for each
    // argument list. The pointers are needed because a CChild can be neither copied nor moved.
    std::vector<std::unique_ptr<CChild>> children;
    std::vector<Clock::time_point> started;
    for (size_t i = 0; i < argvs.size(); ++i) {
        children.push_back(std::make_unique<CChild>());
        started.push_back(Clock::now());
        if (!children.back()->Start(argvs[i])) runs[i].error = "j3cli could not be started for " + runs[i].port;
    }
    for (;;) {
        // The list is rebuilt on each pass, without the streams that have closed; owners[f] tells
        // which child and stream fds[f] belongs to.
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, int>> owners;
        for (size_t i = 0; i < children.size(); ++i)
            for (int s = 0; s < 2; ++s)
                if (children[i]->Fd(s) >= 0) {
                    fds.push_back({children[i]->Fd(s), POLLIN, 0});
                    owners.push_back({i, s});
                }
        if (fds.empty()) break;
        // A signal to this process goes to every child, which cancels its task and ends; the
        // table then shows them cancelled.
        const size_t streams = fds.size();
        // The wake descriptor goes in last, behind the streams, so that owners still matches fds
        // by position.
        if (Interrupts::WakeFd() >= 0) fds.push_back({Interrupts::WakeFd(), POLLIN, 0});
        // A signal can interrupt poll with -1; revents then says nothing, and the next pass starts
        // afresh.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds.size() > streams && (fds.back().revents & POLLIN) != 0)
            for (int signal : Interrupts::TakeSignals())
                for (const auto& child : children) child->Signal(signal);
        for (size_t f = 0; f < streams; ++f) {
            // POLLHUP counts as well: a pipe whose writer has gone may report it without POLLIN,
            // and Pump has to read the end to close the stream.
            if ((fds[f].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const auto [i, s] = owners[f];
            std::vector<std::string> lines;
            const bool open = children[i]->Pump(s, lines);
            for (const std::string& line : lines) {
                if (s == 1) {
                    // The child's own words for why it failed: its last "j3cli ..." message.
                    if (line.rfind("j3cli ", 0) == 0) runs[i].error = line;
                    if (onMessage) onMessage(runs[i], line);
                    continue;
                }
                // A child writes whole JSON objects; anything else is not passed on.
                const std::optional<QJsonObject> event = ParseJsonObject(line);
                if (!event || event->isEmpty()) continue;
                TakeEvent(runs[i], *event, part);
                if (onEvent) onEvent(runs[i], line);
            }
            // Waiting is put off until both pipes have ended. The output is then complete, and a
            // child blocked on a full pipe cannot deadlock with waitpid.
            if (!open && children[i]->Ended()) {
                runs[i].exitCode = children[i]->Wait();
                runs[i].seconds = std::chrono::duration<double>(Clock::now() - started[i]).count();
                // A nonzero exit code outweighs a result event that said ok.
                if (runs[i].exitCode != 0) runs[i].ok = false;
                runs[i].cancelled = Interrupts::IsCancelExitCode(runs[i].exitCode);
            }
        }
    }
}

}  // namespace

std::string PortIdentity(const std::string& resolvedName) {
    // A bare name is a device in /dev, as the port opens it.
    const std::string path = resolvedName.find('/') == std::string::npos ? "/dev/" + resolvedName : resolvedName;
    struct stat info {};
    // stat follows symbolic links, so a by-id link and its target give the same numbers; on Linux
    // /dev/ttyUSB0 is 188:0 and gives "device 188:0".
    if (::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        return "device " + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    // realpath allocates its result here, so it has to be freed. It returns null for a path that
    // does not exist, and the name then stands for itself.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return resolvedName;
    std::string canonical = real;
    std::free(real);
    return canonical;
}

int ManyPortsExitCode(const std::vector<PortRun>& runs) {
    std::optional<int> shared;
    for (const PortRun& run : runs) {
        if (run.ok) continue;
        // A child that never started has -1, and one can exit with 0 without having reported
        // success; both count as 1.
        const int code = run.exitCode > 0 ? run.exitCode : 1;
        // Failures with 4 and 4 give 4, while 4 and 3 give 1. Successful runs are passed over, and
        // an empty list gives 0.
        if (shared && *shared != code) return 1;
        shared = code;
    }
    return shared.value_or(0);
}

std::string WireLogForPort(const std::string& wireLog, const std::string& port) {
    // With the log "w", "/dev/serial/by-id/x" gives "w.serial_by-id_x"; replacing the slashes
    // keeps the port's name from adding directories to the path.
    std::string name = port.rfind("/dev/", 0) == 0 ? port.substr(5) : port;
    for (char& c : name)
        if (c == '/') c = '_';
    return wireLog + "." + name;
}

std::vector<PortRun> RunOnPorts(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                                const std::string& wireLog, const std::string& part, const PortLineHandler& onEvent,
                                const PortLineHandler& onMessage) {
    const std::string self = SelfPath();
    std::vector<std::vector<std::string>> argvs;
    std::vector<PortRun> runs;
    for (const std::string& port : ports) {
        std::vector<std::string> argv = {self};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--port=" + port, "--json"});
        if (!wireLog.empty()) argv.push_back("--wire-log=" + WireLogForPort(wireLog, port));
        argvs.push_back(std::move(argv));
        PortRun run;
        run.port = port;
        // Added in the same pass as its argument list, which keeps both at the same index for
        // RunChildren.
        runs.push_back(run);
    }
    RunChildren(argvs, runs, part, onEvent, onMessage);
    return runs;
}

std::vector<std::string> FindJ3Ports(const std::string& timeoutText) {
    const std::string self = SelfPath();
    std::vector<std::vector<std::string>> argvs;
    std::vector<PortRun> runs;
    for (const std::string& port : ListPortsToAsk()) {
        argvs.push_back({self, "status", "--port=" + port, "--json", "--timeout=" + timeoutText});
        PortRun run;
        run.port = port;
        runs.push_back(run);
    }
    std::vector<std::string> found;
    // status --json prints one object: the identity is in its "deviceId".
    RunChildren(argvs, runs, "", [&found](const PortRun& run, const std::string& line) {
        // This runs as lines arrive, so found is in the order of the answers, not of the ports.
        if (ParseJsonObject(line).value_or(QJsonObject()).value(QLatin1String("deviceId")).toInt() ==
            static_cast<int>(CModelBase::J3))
            found.push_back(run.port);
    });
    return found;
}

void PrintPortTable(const std::vector<PortRun>& runs) {
    // 4 is the length of the heading "Port". The time cells are 6 characters plus " s", which
    // matches their heading's 8.
    size_t width = 4;
    for (const PortRun& run : runs) width = std::max(width, run.port.size());
    std::printf("%-*s  %-6s  %-9s  %-8s  %8s\n", static_cast<int>(width), "Port", "Unit", "Result", "Revision", "Time");
    for (const PortRun& run : runs) {
        std::printf("%-*s  %-6s  %-9s  %-8s  %6.1f s", static_cast<int>(width), run.port.c_str(),
                    run.unit.empty() ? "-" : run.unit.c_str(),
                    run.ok          ? "ok"
                    : run.cancelled ? "cancelled"
                                    : "failed",
                    run.revision.empty() ? "-" : run.revision.c_str(), run.seconds);
        if (!run.ok && !run.error.empty()) std::printf("  %s", run.error.c_str());
        std::printf("\n");
    }
}
