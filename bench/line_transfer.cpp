// j3cli against j3sim paced at the line rate (both ways) at 38400 bit/s: how close an MCU load
// and a screen capture come to the wire time of the bytes they sent each way (counted in the
// traffic log, so retries are paid for), the host's share of the load's turnaround, and what
// they cost the host's CPU; then the CPU of a capture when the port delivers one byte per read.
// Beside the host's share it prints what a round trip over a pseudo-terminal costs here. Then
// the MCU load behind a simulated USB serial adapter with a 16 ms and a 1 ms latency timer, side
// by side (shown, not judged: the timer is the adapter's).
// Exits non-zero when a goal is missed: both ratios at most 1.01, the host's share positive and its
// own cost (the share less a bare round trip over the terminal) below 20 us a packet, one-byte
// capture under 5 % of a core, and an MCU load through Debian's ser2net (RFC 2217 on 127.0.0.1)
// at most 1.02 times the same load on the pseudo-terminal directly.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TcpPorts.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBitsPerSecond = 38400;
constexpr double kByteSeconds = 10 / kBitsPerSecond;
constexpr double kBitmapBytes = 131638;  // the unit's 480 x 272 8-bit bitmap file
constexpr double kHostShareGoal = 0.3;   // per cent of the load's wire time
constexpr double kHostOwnCostGoal = 20;  // microseconds a packet, beyond the terminal's round trip
constexpr double kMcuPacketBytes = 133;
constexpr double kServerRatioGoal = 1.02;
const char* const kSer2net = "/usr/sbin/ser2net";

// A child process with its stdout and stderr collected by threads.
class CChild {
public:
    // Starts the program named by args[0]. If a pipe cannot be made, m_pid stays -1 and no reader
    // starts. The parent closes its write ends after the fork, because the readers see end of file
    // only when no process holds a write end any more.
    CChild(const std::vector<std::string>& args, const std::vector<std::string>& env) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        m_start = Clock::now();
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            // The two write ends live on as descriptors 1 and 2, so the program that is started
            // inherits none of the originals.
            for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            // putenv keeps the pointer and not a copy; the strings in env stay alive until execv
            // replaces the process.
            for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The descriptor is captured by value, since the array is gone once the constructor
        // returns. With one thread for each pipe, the child cannot block on a full stderr while
        // only stdout is being read, or the reverse.
        m_outReader = std::thread([this, fd = out[0]] { Drain(fd, m_out); });
        m_errReader = std::thread([this, fd = err[0]] { Drain(fd, m_err); });
    }
    ~CChild() {
        // A child that was not waited for is killed and reaped here, which also covers early
        // returns in the caller. The readers must be joined before their members go, because
        // destroying a joinable std::thread ends the program.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        if (m_outReader.joinable()) m_outReader.join();
        if (m_errReader.joinable()) m_errReader.join();
    }
    // The first line of stdout, once it is there.
    std::string FirstLine(int timeoutMs) {
        // Looks every 10 ms and gives up the lock before sleeping, so that the reader can append.
        // The line comes back without its newline; after the timeout the result is empty, also
        // when the child ended early.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            {
                std::lock_guard guard(m_lock);
                if (const auto end = m_out.find('\n'); end != std::string::npos) return m_out.substr(0, end);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    void Terminate() {
        // Only asks the child to stop; Wait must follow to reap it and to complete its output.
        if (m_pid > 0) ::kill(m_pid, SIGTERM);
    }
    // Exit code; CPU seconds (user + system) and wall seconds of the child.
    int Wait() {
        int status = 0;
        rusage usage{};
        // wait4 reports the usage of this one child, so the CPU time of the simulator and of j3cli
        // stay apart. The wall time is taken before the readers are joined and runs from just
        // before the fork.
        if (m_pid > 0 && ::wait4(m_pid, &status, 0, &usage) == m_pid) {
            m_wall = std::chrono::duration<double>(Clock::now() - m_start).count();
            m_cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
            // Once reaped, the process number may be given to another process; zero keeps
            // Terminate and the destructor from signalling it.
            m_pid = 0;
        }
        // The readers end when the pipes are closed, so after the joins m_out and m_err hold the
        // whole output.
        if (m_outReader.joinable()) m_outReader.join();
        if (m_errReader.joinable()) m_errReader.join();
        // A child ended by a signal gives 128 plus its number, as in a shell: SIGTERM (15) gives
        // 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    double Cpu() const { return m_cpu; }
    double Wall() const { return m_wall; }
    std::string Err() {
        std::lock_guard guard(m_lock);
        return m_err;
    }

private:
    void Drain(int fd, std::string& into) {
        char buffer[65536];
        ssize_t n;
        // The lock is held for the append and not for the read, which may block for long;
        // otherwise FirstLine and Err would hang on a quiet child. The thread owns fd and closes
        // it at the end.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            std::lock_guard guard(m_lock);
            into.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
    }

    // Above zero while there is a child to signal or reap, -1 before the start, 0 once Wait has
    // reaped it.
    pid_t m_pid = -1;
    Clock::time_point m_start;
    double m_cpu = 0, m_wall = 0;
    std::mutex m_lock;
    std::string m_out, m_err;
    std::thread m_outReader, m_errReader;
};

// One line of j3sim's traffic log: "[   12.345] unit->host 3 bytes: 41 42 43  "ABC"".
struct Traffic {
    double seconds = 0;
    bool toHost = false;
    size_t count = 0;
    std::string hex, text;
};

// Keeps the lines that have a time, a direction, a count and both dumps, and skips the rest of
// what the simulator writes to stderr.
std::vector<Traffic> ParseTraffic(const std::string& log) {
    std::vector<Traffic> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t close = line.find("] ");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        Traffic t;
        t.seconds = std::atof(line.substr(1, close - 1).c_str());
        const std::string rest = line.substr(close + 2);
        if (rest.rfind("unit->host ", 0) == 0)
            t.toHost = true;
        else if (rest.rfind("host->unit ", 0) != 0)
            continue;
        // Both direction prefixes are 11 characters long, so the count starts at the same place
        // for either.
        t.count = std::strtoul(rest.c_str() + 11, nullptr, 10);
        const size_t colon = rest.find(": ");
        const size_t quote = rest.find(" \"");
        if (colon == std::string::npos || quote == std::string::npos) continue;
        // For 41 42 43 followed by two spaces and the quote, hex keeps one trailing space. Callers
        // compare the start of hex, so this does not matter to them.
        t.hex = rest.substr(colon + 2, quote - colon - 2);
        // Skips the space and the opening quote and leaves out the closing one: 2 characters in
        // front and 1 behind make the 3.
        t.text = rest.substr(quote + 2, rest.size() - quote - 3);
        lines.push_back(t);
    }
    return lines;
}

// Intel HEX of bytes at address, 16 per record (all below 0x10000 here).
std::string HexFile(unsigned address, const std::vector<unsigned char>& bytes) {
    std::string text;
    char line[80];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        // The last record holds what is left: 20 bytes give one record of 16 and one of 4.
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        const unsigned a = address + static_cast<unsigned>(at);
        unsigned sum = static_cast<unsigned>(n) + (a >> 8 & 0xFF) + (a & 0xFF);
        std::snprintf(line, sizeof line, ":%02X%04X00", static_cast<unsigned>(n), a & 0xFFFF);
        text += line;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", bytes[at + i]);
            text += line;
            sum += bytes[at + i];
        }
        // A sum of 0x150 gives B0; a low byte of zero gives 0x100, which the mask turns into 00.
        std::snprintf(line, sizeof line, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line;
    }
    return text + ":00000001FF\r\n";
}

struct Run {
    // Stays -1 when the simulator announced no terminal and j3cli was not started, so callers see
    // a failed run.
    int code = -1;
    double cpu = 0, wall = 0;
    std::vector<Traffic> traffic;
    std::string cliErr;
};

// viaServer: j3cli reaches the unit through ser2net, which is given the terminal.
Run RunAgainstSim(const std::filesystem::path& home, const std::vector<std::string>& simOptions,
                  std::vector<std::string> cliArgs, bool viaServer = false) {
    Run run;
    const std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                          "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                          "XDG_RUNTIME_DIR=" + (home / "run").string()};
    std::vector<std::string> simArgs = {J3SIM_PATH, "--line-rate", "--speed", "38400"};
    simArgs.insert(simArgs.end(), simOptions.begin(), simOptions.end());
    CChild sim(simArgs, env);
    const std::string banner = sim.FirstLine(20000);
    const size_t on = banner.find(" on "), at = banner.find(" at ");
    if (on == std::string::npos || at == std::string::npos) {
        std::fprintf(stderr, "line_transfer: j3sim printed no terminal: %s\n", banner.c_str());
        return run;
    }
    std::string port = banner.substr(on + 4, at - on - 4);
    std::optional<CChild> server;
    if (viaServer) {
        const unsigned tcpPort = FreeTcpPort();
        const std::filesystem::path config = home / "ser2net.yaml";
        // Set up as for a unit tool: ser2net otherwise holds each character from the line for at
        // least 1 ms in case more follow, and every packet of a load waits for a one-byte answer.
        std::ofstream(config) << "connection: &unit\n  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," << tcpPort
                              << "\n  connector: serialdev," << port << ",38400n81,local\n"
                              << "  options:\n    chardelay: false\n";
        server.emplace(std::vector<std::string>{kSer2net, "-n", "-d", "-c", config.string(), "-P",
                                                (home / "ser2net.pid").string()},
                       env);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!IsListening(tcpPort) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port = "rfc2217://127.0.0.1:" + std::to_string(tcpPort);
    }
    cliArgs.insert(cliArgs.begin(), J3CLI_PATH);
    cliArgs.insert(cliArgs.end(), {"--port", port});
    CChild cli(cliArgs, env);
    run.code = cli.Wait();
    run.cpu = cli.Cpu();
    run.wall = cli.Wall();
    run.cliErr = cli.Err();
    if (server) {
        server->Terminate();
        server->Wait();
    }
    sim.Terminate();
    sim.Wait();
    run.traffic = ParseTraffic(sim.Err());
    return run;
}

std::optional<size_t> FirstLine(const std::vector<Traffic>& t, bool toHost, const std::string& hex) {
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].toHost == toHost && t[i].hex.rfind(hex, 0) == 0) return i;
    return std::nullopt;
}

// A load's packets in the log: from the download's "D" to the final "B"; none when it failed.
struct LoadSpan {
    size_t d = 0, b = 0;
};

std::optional<LoadSpan> FindLoadSpan(const Run& run) {
    const auto d = FirstLine(run.traffic, true, "44");
    std::optional<size_t> b;
    for (size_t i = 0; i < run.traffic.size(); ++i)
        if (run.traffic[i].toHost && run.traffic[i].hex.rfind("42", 0) == 0) b = i;
    if (run.code != 0 || !d || !b || *b <= *d) return std::nullopt;
    return LoadSpan{*d, *b};
}

// The bytes each way in lines (after, last] of the log, and the time they take on the wire.
struct Wire {
    size_t toUnit = 0, toHost = 0, answers = 0;
    double Seconds() const { return static_cast<double>(toUnit + toHost) * kByteSeconds; }
};

Wire CountWire(const std::vector<Traffic>& t, size_t after, size_t last) {
    Wire wire;
    for (size_t i = after + 1; i <= last && i < t.size(); ++i) {
        (t[i].toHost ? wire.toHost : wire.toUnit) += t[i].count;
        wire.answers += t[i].toHost;
    }
    return wire;
}

// Who kept the line idle in a packet exchange, from the unit's log: the host from an answer on
// the wire to its next packet's first byte there (a byte the unit takes is logged at the time
// its UART had it, one byte time after it started), the unit from a packet's last byte to its
// answer's first on the wire. The unit notices a packet only after the terminal has passed it
// on, so the host's share is an upper bound that holds the terminal's latency both ways.
struct Turnaround {
    double host = 0, unit = 0;
};

Turnaround SplitTurnaround(const std::vector<Traffic>& t, size_t after, size_t last) {
    Turnaround split;
    for (size_t i = after; i < last && i + 1 < t.size(); ++i) {
        if (t[i].toHost && !t[i + 1].toHost) split.host += t[i + 1].seconds - kByteSeconds - t[i].seconds;
        if (!t[i].toHost && t[i + 1].toHost) split.unit += t[i + 1].seconds - kByteSeconds - t[i].seconds;
    }
    return split;
}

// The round trip the load meets over a pseudo-terminal, with none of j3cli's own work in it: the
// unit's side, in a process of its own, writes one byte after a packet's idle time (both sides
// waiting all that time, as in the load); the host's side waits on the port itself, as j3cli's
// loop does (or reads it on a reader thread that hands it over through a queue and a condition
// variable, as a port without such a loop does), and answers with one byte. Timed by the
// unit's side from its write to the answer's read, as the host's share is; the median.
double PtyRoundTripMicroseconds(double idleSeconds, bool readerThread) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    constexpr int kTrips = 300;
    const pid_t host = ::fork();
    if (host == 0) {
        ::close(master);
        auto readByte = [slave](char& c) {
            pollfd p{slave, POLLIN, 0};
            return ::poll(&p, 1, 5000) == 1 && ::read(slave, &c, 1) == 1;
        };
        if (!readerThread) {
            for (char c = 0; readByte(c) && ::write(slave, &c, 1) == 1;) {
            }
            ::_exit(0);
        }
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<char> queue;
        bool ended = false;
        std::thread reader([&] {
            for (char c = 0; readByte(c);) {
                std::lock_guard guard(lock);
                queue.push_back(c);
                arrived.notify_one();
            }
            std::lock_guard guard(lock);
            ended = true;
            arrived.notify_one();
        });
        for (;;) {
            std::unique_lock guard(lock);
            arrived.wait(guard, [&] { return ended || !queue.empty(); });
            if (queue.empty()) break;
            const char c = queue.front();
            queue.erase(queue.begin());
            guard.unlock();
            if (::write(slave, &c, 1) != 1) break;
        }
        reader.join();
        ::_exit(0);
    }
    ::close(slave);
    std::vector<double> trips;
    for (int i = 0; host > 0 && i < kTrips; ++i) {
        std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
        const auto start = Clock::now();
        char c = 'x';
        pollfd p{master, POLLIN, 0};
        if (::write(master, &c, 1) != 1 || ::poll(&p, 1, 5000) != 1 || ::read(master, &c, 1) != 1) break;
        trips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(master);  // the host's side reads the hang-up and ends
    if (host > 0) ::waitpid(host, nullptr, 0);
    if (trips.empty()) return -1;
    std::sort(trips.begin(), trips.end());
    return trips[trips.size() / 2];
}

}  // namespace

int main() {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("j3bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    std::vector<unsigned char> image(4, 0);
    const std::string marker = "J3REV=01.37";
    image.insert(image.end(), marker.begin(), marker.end());
    while (image.size() < 4096) image.push_back(static_cast<unsigned char>(image.size() * 7));
    const std::string firmware = (home / "j3m0137.hex").string();
    std::ofstream(firmware, std::ios::binary) << HexFile(0x4000, image);
    int status = 0;

    // MCU load: the packets from the first after the download's "D" to the final "B".
    std::printf("MCU load at 38400 bit/s (j3sim --line-rate, both ways) ...\n");
    std::fflush(stdout);
    const Run load = RunAgainstSim(home, {"--verbose"}, {"load", "--mcu", firmware});
    if (const auto span = FindLoadSpan(load); !span) {
        std::printf("  the load failed (exit %d)\n%s", load.code, load.cliErr.c_str());
        status = 1;
    } else {
        // Each packet's answer is one byte: the answers count the packets sent, retries included.
        const Wire counted = CountWire(load.traffic, span->d, span->b);
        const double wire = counted.Seconds();
        const double transfer = load.traffic[span->b].seconds - load.traffic[span->d].seconds;
        std::printf(
            "  transfer %.2f s, wire time %.2f s (%zu bytes to the unit, %zu answers): ratio %.4f (goal <= 1.01)\n",
            transfer, wire, counted.toUnit, counted.toHost, transfer / wire);
        const double packets = static_cast<double>(counted.answers);
        const Turnaround split = SplitTurnaround(load.traffic, span->d, span->b);
        const double share = 100 * split.host / wire;
        std::printf("  turnaround beyond the wire: %.3f s, %.3f %% of wire time (%.1f us a packet)\n", transfer - wire,
                    100 * (transfer - wire) / wire, 1e6 * (transfer - wire) / packets);
        std::printf("  host's share: %.3f s, %.3f %% of wire time (%.1f us a packet) (goal 0 < share < %.1f %%)\n",
                    split.host, share, 1e6 * split.host / packets, kHostShareGoal);
        // The share holds a round trip over the pseudo-terminal that no host can make shorter; what
        // is left of it is the host's own cost, and that is judged.
        // j3cli's loop waits on the port itself: that is the round trip the load meets. The one
        // handed over by a reader thread (as j3util's port does) is shown beside it.
        const double idle = kMcuPacketBytes * kByteSeconds;
        const double trip = PtyRoundTripMicroseconds(idle, false);
        const double handedOver = PtyRoundTripMicroseconds(idle, true);
        const double own = 1e6 * split.host / packets - trip;
        std::printf(
            "    a bare round trip between two processes after a packet's idle time (%.1f ms), the owner waiting "
            "on the port itself as j3cli's loop does: %.1f us (median); handed over by a reader thread: %.1f us\n",
            1e3 * idle, trip, handedOver);
        std::printf("  host's own cost: the share less that round trip, %.1f us a packet (goal < %.0f us)\n", own,
                    kHostOwnCostGoal);
        std::printf("  unit's share: %.3f s, %.3f %% of wire time (%.1f us a packet)\n", split.unit,
                    100 * split.unit / wire, 1e6 * split.unit / packets);
        if (share <= 0) std::printf("  a share of 0 or less means the unit takes bytes sooner than the wire allows\n");
        std::printf("  whole run %.2f s, of which the waits the loader keeps (erase, reset, contact) %.2f s\n",
                    load.wall, load.wall - transfer);
        std::printf("  j3cli CPU %.2f s, %.2f %% of one core\n", load.cpu, 100 * load.cpu / load.wall);
        if (transfer / wire > 1.01 || share <= 0 || trip < 0 || own >= kHostOwnCostGoal) status = 1;
    }

    // Behind a USB adapter every packet's one-byte answer waits for the adapter's latency timer:
    // what the low-latency setting (1 ms on FTDI chips) is worth against the default 16 ms.
    std::printf("MCU load at 38400 bit/s behind a USB serial adapter (j3sim --adapter-latency) ...\n");
    std::fflush(stdout);
    std::string ratios;
    for (const char* ms : {"16", "1"}) {
        const Run behind = RunAgainstSim(home, {"--verbose", "--adapter-latency", ms}, {"load", "--mcu", firmware});
        const auto span = FindLoadSpan(behind);
        if (!span) {
            std::printf("  the load behind a %s ms adapter failed (exit %d)\n%s", ms, behind.code,
                        behind.cliErr.c_str());
            status = 1;
            continue;
        }
        const double transfer = behind.traffic[span->b].seconds - behind.traffic[span->d].seconds;
        char text[96];
        std::snprintf(text, sizeof text, "%s%s ms timer %.4f (%.2f s)", ratios.empty() ? "" : ", ", ms,
                      transfer / CountWire(behind.traffic, span->d, span->b).Seconds(), transfer);
        ratios += text;
    }
    std::printf("  ratio to wire time: %s (goal <= 1.01)\n", ratios.c_str());

    // Capture: from the request taken by the unit to the bitmap's last byte.
    std::printf("Capture at 38400 bit/s ...\n");
    std::fflush(stdout);
    const std::string picture = (home / "screen.bmp").string();
    const Run capture = RunAgainstSim(home, {"--verbose"}, {"capture", "--out", picture});
    std::optional<size_t> asked, last;
    std::string sent;
    size_t received = 0;
    for (size_t i = 0; i < capture.traffic.size(); ++i) {
        const Traffic& t = capture.traffic[i];
        if (!t.toHost) {
            sent += t.text;
            if (!asked && sent.size() >= 5 && sent.compare(sent.size() - 5, 5, "#BMP;") == 0) asked = i;
        } else if (asked && received < kBitmapBytes) {
            received += t.count;
            if (received >= kBitmapBytes) last = i;
        }
    }
    if (capture.code != 0 || !asked || !last) {
        std::printf("  the capture failed (exit %d)\n%s", capture.code, capture.cliErr.c_str());
        status = 1;
    } else {
        const Wire counted = CountWire(capture.traffic, *asked, *last);
        const double wire = counted.Seconds();
        const double took = capture.traffic[*last].seconds - capture.traffic[*asked].seconds;
        std::printf(
            "  transfer %.2f s, wire time %.2f s (%zu bytes to the host, %zu to the unit): ratio %.4f (goal <= "
            "1.01)\n",
            took, wire, counted.toHost, counted.toUnit, took / wire);
        std::printf("  j3cli CPU %.2f s, %.2f %% of one core\n", capture.cpu, 100 * capture.cpu / capture.wall);
        if (took / wire > 1.01) status = 1;
    }

    // The same capture with every byte delivered to the port on its own.
    std::printf("Capture at 38400 bit/s, one byte per read (j3sim --byte-by-byte) ...\n");
    std::fflush(stdout);
    const Run single = RunAgainstSim(home, {"--byte-by-byte"}, {"capture", "--out", picture});
    if (single.code != 0) {
        std::printf("  the capture failed (exit %d)\n%s", single.code, single.cliErr.c_str());
        status = 1;
    } else {
        const double share = 100 * single.cpu / single.wall;
        std::printf("  j3cli CPU %.2f s in %.2f s, %.2f %% of one core (goal < 5 %%)\n", single.cpu, single.wall,
                    share);
        if (share >= 5) status = 1;
    }

    // The same MCU load through a serial server, its transfer beside the direct one's.
    std::printf("MCU load at 38400 bit/s through ser2net (RFC 2217 on 127.0.0.1, chardelay off) ...\n");
    std::fflush(stdout);
    if (!std::filesystem::exists(kSer2net)) {
        std::printf("  %s is not installed (scripts/setup installs it)\n", kSer2net);
        status = 1;
    } else {
        const Run direct = RunAgainstSim(home, {"--verbose"}, {"load", "--mcu", firmware});
        const Run served = RunAgainstSim(home, {"--verbose"}, {"load", "--mcu", firmware}, true);
        const auto onTerminal = FindLoadSpan(direct);
        const auto throughServer = FindLoadSpan(served);
        if (!onTerminal || !throughServer) {
            std::printf("  a load failed (exit %d directly, %d through the server)\n%s%s", direct.code, served.code,
                        direct.cliErr.c_str(), served.cliErr.c_str());
            status = 1;
        } else {
            const double onPty = direct.traffic[onTerminal->b].seconds - direct.traffic[onTerminal->d].seconds;
            const double onServer = served.traffic[throughServer->b].seconds - served.traffic[throughServer->d].seconds;
            const Wire counted = CountWire(served.traffic, throughServer->d, throughServer->b);
            std::printf(
                "  transfer %.2f s through the server, %.2f s on the terminal directly (%zu packets): ratio %.4f "
                "(goal <= %.2f)\n",
                onServer, onPty, counted.answers, onServer / onPty, kServerRatioGoal);
            std::printf("  the server's cost a packet: %.1f us\n",
                        1e6 * (onServer - onPty) / static_cast<double>(counted.answers));
            std::printf("  j3cli CPU %.2f s through the server, %.2f s directly\n", served.cpu, direct.cpu);
            if (onServer / onPty > kServerRatioGoal) status = 1;
        }
    }

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return status;
}
