#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/ChildProcess.h"

// Another program that could hold a port: a sleep of its own, started and waited for until it
// runs as "sleep" (before its exec it still bears the test's name). Killed with the object.
class CHolderProcess {
public:
    CHolderProcess() {
        if (!m_child.Start({"/bin/sleep", "600"})) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Comm() != "sleep" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid_t Pid() const { return m_child.Pid(); }
    bool Running() const { return m_child.Pid() > 0 && Comm() == "sleep"; }

private:
    std::string Comm() const {
        std::ifstream in("/proc/" + std::to_string(m_child.Pid()) + "/comm");
        std::string name;
        std::getline(in, name);
        return name;
    }
    CChildProcess m_child;
};

// The pid of a process that has ended and been reaped: what a stale lock file holds.
inline pid_t EndedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
    return child;
}
