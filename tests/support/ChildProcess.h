/*
 * Starts a program with posix_spawn, its output streams tied to two pipes, and lets a test wait
 * for lines, for text or for its exit. Start comes first; each wait then calls Pump, the one place
 * that reads the pipes, which appends to two growing strings that the waits search. A pid above
 * zero means a child that still has to be reaped, and whichever call reaps it resets the pid.
 */
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

// A program started for an integration test, with its stdout and stderr captured.
class CChildProcess {
public:
    CChildProcess() = default;
    // A copy would hold the same pid and descriptors, so both destructors would kill and close
    // them.
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess() {
        // A child still running is killed and then reaped, so a test that returns early leaves
        // neither a process nor a zombie behind.
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        CloseFd(m_out);
        CloseFd(m_err);
    }

    // env entries "NAME=value" are added to (or replace) the test's environment.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes
        // as 1 and 2 lack the flag and survive the exec.
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::vector<std::string> envStrings;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            bool replaced = false;
            // The comparison includes the '=', so "PATH=x" replaces "PATH=/bin" (five characters
            // match) but leaves "PATHX=1" alone.
            for (const std::string& mine : env)
                replaced |= entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
            if (!replaced) envStrings.push_back(entry);
        }
        envStrings.insert(envStrings.end(), env.begin(), env.end());
        // These arrays only point into argv and envStrings, so envStrings must not change from
        // here until the spawn. posix_spawn does no PATH search: argv[0] must be a path to the
        // program.
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write ends, or the pipes would never report end of output
        // after the child exits.
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (rc != 0) m_pid = -1;
        return rc == 0;
    }

    // Reads stdout until a whole line is there; empty on time-out or end of output.
    std::string ReadLine(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = m_stdout.find('\n', m_lineStart);
            if (nl != std::string::npos) {
                std::string line = m_stdout.substr(m_lineStart, nl - m_lineStart);
                // Only the start index moves; the text stays in m_stdout, so Stdout() still
                // returns lines already read. An unfinished line also stays, for a later call to
                // complete.
                m_lineStart = nl + 1;
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Pump(static_cast<int>(left.count()))) return {};
        }
    }

    // Waits for the exit; -1 on time-out (the child is then killed), 128+n after signal n.
    int Wait(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Cleared at once, since the system may give a reaped pid to another process,
                // which the destructor or Signal would then hit.
                m_pid = -1;
                // Output written just before the exit may still be in the pipes, so it is
                // collected before returning.
                while (Pump(0)) {
                }
                // A child ended by SIGTERM (15) gives 143.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
                m_pid = -1;
                return -1;
            }
            // Doubles as the pause between exit checks and keeps the pipes from filling, which
            // would block the child in a write and stop it from exiting.
            Pump(20);
        }
        return -1;
    }

    // Waits until the child's stderr holds `text`; false when the time-out passes first.
    bool WaitForStderr(const std::string& text, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_stderr.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            Pump(static_cast<int>(left.count()));
            // Once stderr is closed no more text can come, so there is no point in waiting out the
            // deadline.
            if (m_err < 0 && m_stderr.find(text) == std::string::npos) return false;
        }
        return true;
    }
    // Moves what the child printed so far into the buffers without waiting.
    void Drain() {
        while (Pump(0)) {
        }
    }

    void Signal(int sig) {
        // The check matters: kill with -1 would signal every process the test may signal.
        if (m_pid > 0) kill(m_pid, sig);
    }
    pid_t Pid() const { return m_pid; }
    const std::string& Stdout() const { return m_stdout; }
    const std::string& Stderr() const { return m_stderr; }

private:
    // Moves what the child printed into the buffers; false when nothing came in time.
    bool Pump(int timeoutMs) {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        // poll skips negative descriptors, so a closed stream is ignored, and with both closed the
        // call just sleeps for the time-out.
        if (poll(fds, 2, timeoutMs) <= 0) return false;
        bool got = false;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come without POLLIN when the writer is gone and nothing is left; the
            // read then returns 0 and the stream is closed below.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? m_stdout : m_stderr).append(buffer, static_cast<size_t>(n));
                got = true;
            } else {
                CloseFd(i == 0 ? m_out : m_err);
            }
        }
        return got;
    }
    static void CloseFd(int& fd) {
        if (fd >= 0) close(fd);
        fd = -1;
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    std::string m_stdout, m_stderr;
    // Offset in m_stdout of the first character ReadLine has not yet returned.
    size_t m_lineStart = 0;
};
