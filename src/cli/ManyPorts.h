#pragma once
#include <functional>
#include <string>
#include <vector>

// One j3cli child process per port, run at the same time: each is a whole session of its own
// (loop, model, port) that reports as a JSON stream, so the ports share nothing.
struct PortRun {
    std::string port;
    std::string unit;      // the device that answered ("J3"), empty before contact
    std::string revision;  // what the unit reports at the end (or, failing that, at contact)
    int exitCode = -1;
    bool ok = false;
    bool cancelled = false;  // the child ended on a signal passed on to it
    double seconds = 0;
    int percent = -1;
    std::string error;  // the child's last message when it failed
};

using PortLineHandler = std::function<void(const PortRun&, const std::string& line)>;

// Runs `j3cli <args> --port P --json` for every port and waits for all; SIGINT, SIGTERM and
// SIGHUP (Interrupts::Start() must have been called) are passed on to every child, and a child
// whose parent ends first (killed outright) cancels its job as on SIGHUP. part names what is
// loaded ("mcu", "svga", "fpga2"), whose revision the run records. onEvent sees every JSON
// object line of every child with its run (progress is already taken in), onMessage (when
// given) every line a child writes to stderr.
std::vector<PortRun> RunOnPorts(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                                const std::string& wireLog, const std::string& part, const PortLineHandler& onEvent,
                                const PortLineHandler& onMessage = {});

// The ports whose unit answers as a J3 within timeoutText seconds, asked all at once: the
// system's and the serial servers stored in j3util's Options.
std::vector<std::string> FindJ3Ports(const std::string& timeoutText);

// Port, unit, result, revision, time: one row per port.
void PrintPortTable(const std::vector<PortRun>& runs);

// What makes two port names one port: the device they lead to (/dev/ttyUSB0, ttyUSB0 once
// resolved, and a by-id link to it are one), or the name itself when it leads to none.
std::string PortIdentity(const std::string& resolvedName);

// The exit code of a run on many ports: 0 when every unit succeeded; the code the failed ones
// share (4 when none of their ports could be opened), else 1.
int ManyPortsExitCode(const std::vector<PortRun>& runs);

// The wire log of one port when several share a run: LOG.<port's name with / as _>.
std::string WireLogForPort(const std::string& wireLog, const std::string& port);
