#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// j3sim as a child process with its own runtime folder, so its advertisement can be checked.
class CSimProcess {
public:
    // With keepLog, the simulator's stderr (its --verbose log) goes to a file that Log() reads.
    explicit CSimProcess(std::vector<std::string> args, bool keepLog = false) {
        char dir[] = "/tmp/j3sim-pty-test-XXXXXX";
        if (::mkdtemp(dir)) m_runtime = dir;
        if (keepLog) m_logPath = m_runtime + "/stderr.log";
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            if (!m_logPath.empty()) {
                const int log = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (log >= 0) ::dup2(log, STDERR_FILENO);
            }
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(J3SIM_PATH)};
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(J3SIM_PATH, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_stdout = out[0];
        // The first line names the terminal; a loaded machine may take a while to start it.
        std::string line;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd fd{m_stdout, POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            char c;
            if (::read(m_stdout, &c, 1) != 1) break;
            line += c;
        }
        m_banner = line;
        const auto on = line.find(" on "), at = line.find(" at ");
        if (on != std::string::npos && at != std::string::npos) m_pty = line.substr(on + 4, at - on - 4);
    }

    ~CSimProcess() {
        // The child goes first, since its runtime folder is deleted below.
        Stop();
        if (m_stdout >= 0) ::close(m_stdout);
        if (!m_runtime.empty()) std::system(("rm -rf '" + m_runtime + "'").c_str());
    }

    // SIGTERM, then the exit status (-1 if it had to be killed).
    int Stop() {
        // Makes a second call harmless, as when a test stops the process and the destructor
        // follows. It also keeps -1 and 0 away from kill, where they would address whole groups of
        // processes and not one child.
        if (m_pid <= 0) return m_status;
        ::kill(m_pid, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        int status = 0;
        while (Clock::now() < deadline) {
            // WNOHANG returns 0 while the child still runs, so the loop can keep to its deadline.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                // A child ended by a signal has no exit status and counts as -1 too.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return m_status = -1;
    }

    pid_t Pid() const { return m_pid; }
    const std::string& Banner() const { return m_banner; }
    const std::string& Pty() const { return m_pty; }
    std::string AdvertisementPath(pid_t pid) const { return m_runtime + "/j3sim/" + std::to_string(pid); }
    // What the simulator wrote to stderr so far (empty unless made with keepLog).
    std::string Log() const {
        if (m_logPath.empty()) return {};
        std::ifstream in(m_logPath);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    int m_status = -1;
    std::string m_runtime, m_banner, m_pty, m_logPath;
};

// The host's side: the slave opened and set up as the utility's port does.
class CHostPort {
public:
    CHostPort(const std::string& path, speed_t speed) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and
        // O_NONBLOCK keeps reads from hanging.
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0) return;
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        // Raw mode has already turned off echo and line editing, which would alter the traffic.
        // CLOCAL ignores modem lines and CREAD enables receiving.
        tio.c_cflag |= CLOCAL | CREAD | CS8;
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    ~CHostPort() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool IsOpen() const { return m_fd >= 0; }

    // The assertion leaves only this function, so a test carries on after a failed write and is
    // reported as failed.
    void Write(const std::string& text) { ASSERT_EQ(::write(m_fd, text.data(), text.size()), ssize_t(text.size())); }

    // Everything that arrives within `ms`, or until `until` has been seen.
    std::string Read(int ms, const std::string& until = "") {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            pollfd fd{m_fd, POLLIN, 0};
            // Waits at most 20 ms at a time, so the overall limit is overrun only slightly.
            if (::poll(&fd, 1, 20) <= 0) continue;
            char buffer[256];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
            // The match is made on all the text so far, because an answer may arrive split over
            // several reads. Without `until` the full time is used.
            if (!until.empty() && got.find(until) != std::string::npos) break;
        }
        return got;
    }

private:
    int m_fd = -1;
};

// A file that cannot be opened gives an empty text, so the comparison in the test fails.
std::string FileText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SimOnAPty, IdentityAtTheUnitsSpeedGarbageAtAnother) {
    CSimProcess sim({});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    EXPECT_EQ(sim.Banner(), "j3sim: J3 on " + sim.Pty() + " at 38400 bit/s\n");
    {
        CHostPort port(sim.Pty(), B38400);
        ASSERT_TRUE(port.IsOpen());
        port.Write("TT0;");
        // Discards whatever the unit had already sent, so that the next read can be compared
        // exactly.
        port.Read(300);
        port.Write("=;");
        EXPECT_EQ(port.Read(5000, "J3"), "J3");
    }
    {
        // The earlier port is closed by its scope; this one sets the same terminal to a speed the
        // unit does not use.
        CHostPort port(sim.Pty(), B9600);
        ASSERT_TRUE(port.IsOpen());
        for (int i = 0; i < 4; ++i) port.Write("=;");
        const std::string heard = port.Read(1500);
        // A correctly understood "=;" would bring "J3", so a "3" in the reply would mean the unit
        // had heard the command despite the wrong speed.
        EXPECT_EQ(heard.find('3'), std::string::npos) << heard;
    }
    {
        CHostPort port(sim.Pty(), B38400);
        port.Write("=;");
        EXPECT_EQ(port.Read(5000, "J3"), "J3") << "the unit is still there at its own speed";
    }
}

// Paced at the line rate, the unit takes what the host wrote no faster than its UART could:
// the answer to a command behind 480 bytes of commands that get no answer, at 4800 bit/s, comes
// a second later.
TEST(SimOnAPty, LineRatePacesWhatTheUnitTakesIn) {
    CSimProcess sim({"--line-rate", "--speed", "4800"});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    CHostPort port(sim.Pty(), B4800);
    ASSERT_TRUE(port.IsOpen());
    port.Write("TT0;");
    port.Read(300);
    std::string sent;
    // 120 * 4 = 480 bytes, then the two of "=;" make 482, so 481 byte times lie between the first
    // byte and the last.
    for (int i = 0; i < 120; ++i) sent += "TT0;";
    sent += "=;";
    // Taken before the write, so the measured time cannot come out shorter than the transfer.
    const auto start = Clock::now();
    port.Write(sent);
    EXPECT_EQ(port.Read(10000, "J3"), "J3");
    // The last byte is taken 481 byte times (10 bits each) after the first.
    const auto least = std::chrono::microseconds(481LL * 10 * 1000000 / 4800);
    EXPECT_GE(Clock::now() - start, least);
}

// The first byte of a write is the unit's only once its ten bits are on the wire, and so is the
// first byte of the answer the host's: from writing "=;" to reading the "J" of the answer takes
// three byte times. (The unit took the first byte at once and answered at once, so every
// exchange came out shorter than its wire time.)
TEST(SimOnAPty, LineRateExchangeTakesTheWireTimeOfItsBytesBothWays) {
    CSimProcess sim({"--line-rate", "--speed", "4800"});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    CHostPort port(sim.Pty(), B4800);
    ASSERT_TRUE(port.IsOpen());
    port.Write("TT0;");
    port.Read(300);
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        port.Write("=;");
        const std::string first = port.Read(5000, "J");
        const auto took = Clock::now() - start;
        EXPECT_EQ(first.substr(0, 1), "J");
        EXPECT_GE(took, std::chrono::microseconds(3LL * 10 * 1000000 / 4800)) << "exchange " << i;
        port.Read(100, "3");
    }
}

// The traffic log's host->unit lines: the time of each and how many bytes it took.
std::vector<std::pair<double, size_t>> TakenLines(const std::string& log) {
    std::vector<std::pair<double, size_t>> taken;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        const size_t close = line.find("] host->unit ");
        if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
        taken.emplace_back(std::atof(line.c_str() + 1), std::strtoul(line.c_str() + close + 13, nullptr, 10));
    }
    return taken;
}

// What the unit took at the line rate is logged at the time its UART had it: the bytes of one
// write exactly a byte time apart, whenever the simulator's thread woke to read them. (Logged at
// the wake-up, each line carried that thread's varying lateness, and the bench, which reads the
// host's turnaround from the log, counted the simulator's lateness as the host's.)
TEST(SimOnAPty, LineRateLogsWhatTheUnitTookAtTheTimeItHadIt) {
    CSimProcess sim({"--line-rate", "--speed", "4800", "--verbose"}, true);
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    CHostPort port(sim.Pty(), B4800);
    ASSERT_TRUE(port.IsOpen());
    const std::string sent = "TT0;TT0;TT0;TT0;";
    port.Write(sent);
    std::vector<std::pair<double, size_t>> taken;
    size_t bytes = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (bytes < sent.size() && Clock::now() < deadline) {
        port.Read(20);
        taken = TakenLines(sim.Log());
        bytes = 0;
        for (const auto& line : taken) bytes += line.second;
    }
    ASSERT_EQ(bytes, sent.size()) << sim.Log();
    ASSERT_GE(taken.size(), 2u) << sim.Log();
    const double byteSeconds = 10.0 / 4800;
    for (size_t i = 1; i < taken.size(); ++i) {
        // Microsecond times in the log: a rounding of at most one microsecond between two lines.
        EXPECT_NEAR(taken[i].first - taken[i - 1].first, static_cast<double>(taken[i].second) * byteSeconds, 1.5e-6)
            << "line " << i << " of\n"
            << sim.Log();
    }
}

// j3sim behind a USB adapter with the latency timer given, its status line switched off and
// what it sent before that (held by the adapter as well) read away.
struct CQuietUnitBehindAdapter {
    explicit CQuietUnitBehindAdapter(int latencyMs)
        : sim({"--adapter-latency", std::to_string(latencyMs)}), port(sim.Pty(), B38400) {
        if (!port.IsOpen()) return;
        port.Write("TT0;");
        port.Read(latencyMs + 500);
    }
    CSimProcess sim;
    CHostPort port;
};

// Behind a USB adapter's latency timer a short answer waits for the timer: "J3" is read no
// sooner than the latency after "=;" was written.
TEST(SimOnAPty, AdapterLatencyHoldsAShortAnswerUntilTheTimerRunsOut) {
    CQuietUnitBehindAdapter unit(300);
    ASSERT_TRUE(unit.port.IsOpen()) << "banner: " << unit.sim.Banner();
    CHostPort& port = unit.port;
    for (int i = 0; i < 2; ++i) {
        const auto start = Clock::now();
        port.Write("=;");
        EXPECT_EQ(port.Read(5000, "J3"), "J3");
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300)) << "exchange " << i;
    }
}

// An adapter passes on full packets (62 bytes) at once and holds only the rest: of a 140-byte
// memory read, 124 bytes come before the timer runs out, the last 16 after it.
TEST(SimOnAPty, AdapterLatencyPassesFullPacketsOnAtOnce) {
    CQuietUnitBehindAdapter unit(1000);
    ASSERT_TRUE(unit.port.IsOpen()) << "banner: " << unit.sim.Banner();
    CHostPort& port = unit.port;
    const auto start = Clock::now();
    port.Write("#ER000040C0;");  // 64 bytes from 0x0000
    const std::string early = port.Read(600);
    EXPECT_EQ(early.size(), 124u) << early;
    EXPECT_EQ(early.substr(0, 9), "#ER000040") << early;
    const std::string rest = port.Read(5000, ";");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(rest.size(), 16u) << rest;
    EXPECT_EQ(rest.substr(rest.size() - 1), ";") << rest;
}

TEST(SimOnAPty, SpeedCommandReachesTheUnitThroughTheTerminal) {
    CSimProcess sim({"--speed", "19200"});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    EXPECT_NE(sim.Banner().find("at 19200 bit/s"), std::string::npos);
    CHostPort port(sim.Pty(), B19200);
    port.Write("TT0;BR3;");
    // The unit must take in the speed command while the terminal is still at 19200, before the
    // next line changes it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Speed belongs to the terminal and not to the descriptor, so this changes it for `port` as
    // well.
    CHostPort fast(sim.Pty(), B38400);  // the same terminal, now set to 38400
    fast.Write("=;");
    EXPECT_EQ(fast.Read(5000, "J3"), "J3");
}

TEST(SimOnAPty, BootLoaderTalksAt38400WhateverTheFirmwaresSpeed) {
    CSimProcess sim({"--speed", "9600", "--boot-loader"});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    // The banner gives the boot loader's speed and not the 9600 from the command line.
    EXPECT_EQ(sim.Banner(), "j3sim: J3 on " + sim.Pty() + " at 38400 bit/s\n");
    CHostPort port(sim.Pty(), B38400);
    port.Write("=;");
    // The lower-case answer tells the boot loader from the firmware, which says "J3".
    EXPECT_EQ(port.Read(5000, "j3"), "j3");
}

TEST(SimOnAPty, AdvertisedWhileRunningAndLinkAndFileGoneAfterSigterm) {
    char dir[] = "/tmp/j3sim-link-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/j3";
    pid_t pid = 0;
    std::string ad;
    {
        CSimProcess sim({"--link", link});
        ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
        pid = sim.Pid();
        ad = sim.AdvertisementPath(pid);
        // The advertisement holds the terminal's path and the process number, each on its own
        // line.
        EXPECT_EQ(FileText(ad), sim.Pty() + "\n" + std::to_string(pid) + "\n");
        char target[256] = {};
        // readlink adds no terminating zero; the zeroed buffer, with its last byte held back,
        // supplies it.
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(std::string(target), sim.Pty());
        // Status 0 shows that j3sim handled SIGTERM and exited by itself; a process ended by the
        // signal would give -1.
        EXPECT_EQ(sim.Stop(), 0);
        struct stat info {};
        EXPECT_NE(::stat(ad.c_str(), &info), 0) << "advertisement left behind";
        // lstat looks at the link itself. With stat, a link left pointing to a vanished terminal
        // would pass as removed.
        EXPECT_NE(::lstat(link.c_str(), &info), 0) << "link left behind";
    }
    ::rmdir(dir);
}

TEST(SimOnAPty, NothingPilesUpWhileNoHostHasTheTerminalOpen) {
    CSimProcess sim({});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // three status texts into the void
    CHostPort port(sim.Pty(), B38400);
    const std::string heard = port.Read(300);
    // One text is allowed because a fresh one may fall within the 300 ms of listening; a backlog
    // of three would be longer.
    EXPECT_LE(heard.size(), std::string("STAT OK TEMP 41C BRT 80%\r\n").size()) << heard;
}

TEST(SimOnAPty, HangUpFaultClosesTheTerminal) {
    CSimProcess sim({"--fault", "hang-up-after=1"});
    ASSERT_FALSE(sim.Pty().empty()) << "banner: " << sim.Banner();
    CHostPort port(sim.Pty(), B38400);
    port.Write("TT0;");
    port.Read(200);
    port.Write("=;");
    // The unit is gone: the slave side reads as hung up (EIO or end of file).
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    bool hungUp = false;
    while (!hungUp && Clock::now() < deadline) {
        const std::string heard = port.Read(100);
        EXPECT_EQ(heard, "");
        struct stat info {};
        // Any of three signs will do: the terminal's path is gone, the process is gone, or it has
        // exited but was not yet collected. The last needs waitpid, since kill with signal 0 still
        // succeeds for such a process.
        hungUp = ::stat(sim.Pty().c_str(), &info) != 0 || ::kill(sim.Pid(), 0) != 0 || [&] {
            int status;
            return ::waitpid(sim.Pid(), &status, WNOHANG) == sim.Pid();
        }();
    }
    EXPECT_TRUE(hungUp) << "j3sim kept the terminal after hanging up";
}

// Runs j3sim to its end; its exit status and everything it printed.
std::pair<int, std::string> RunToEnd(const std::string& args) {
    std::string output;
    // The shell splits `args` into words, so paths in it must not contain spaces. Error output is
    // merged in because the tests look for messages wherever they are printed.
    FILE* pipe = ::popen((std::string(J3SIM_PATH) + " " + args + " 2>&1").c_str(), "r");
    if (!pipe) return {-1, ""};
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose waits for the program to end and returns a wait status, which still has to be
    // decoded.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

TEST(SimOnAPty, RefusesWhatItCannotUseAndSaysWhy) {
    char dir[] = "/tmp/j3sim-bad-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string shortFile = std::string(dir) + "/short.mem";
    { std::ofstream(shortFile) << "not 4096 bytes"; }
    struct Case {
        std::string args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"--speed 57600", 2, "--speed 57600"},
        {"--fpga 7=01.00", 2, "--fpga 7=01.00"},
        {"--fault silence=1", 2, "unknown fault \"silence\""},
        {"--bogus", 2, "unknown option --bogus"},
        {"--adapter-latency 0", 2, "--adapter-latency 0: give milliseconds, 1 to 1000"},
        {"--adapter-latency 16 --byte-by-byte", 2, "exclude each other"},
        {"--memory " + shortFile, 1, shortFile},
        {"--link " + shortFile, 1, "not a symbolic link"},
    };
    for (const Case& c : cases) {
        const auto [status, output] = RunToEnd(c.args);
        EXPECT_EQ(status, c.status) << c.args << ": " << output;
        EXPECT_NE(output.find(c.says), std::string::npos) << c.args << ": " << output;
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
