// j3sim: the simulated J3 behind a pseudo-terminal, for the utility, the CLI and by-hand tests.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Version.h"
#include "platform/MessageLoop.h"
#include "platform/ThreadLoop.h"
#include "platform/Window.h"
#include "sim/SimDevice.h"
#include "sim/Uart.h"

namespace {

// Posted by the pump thread once host bytes are queued. It carries no data itself; the window
// fetches the bytes with TakeInput.
constexpr UINT WM_SIM_INPUT = WM_APP + 1;
using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: j3sim [options]\n"
    "A simulated J3 display unit on a pseudo-terminal. Prints the terminal's path and runs until\n"
    "SIGINT or SIGTERM.\n"
    "\n"
    "  --speed BPS        the unit's RS-232 speed at power-up: 4800, 9600, 19200, 38400 (38400)\n"
    "  --boot-loader      power up in the MCU boot loader\n"
    "  --identity TEXT    answer to \"=;\" while the firmware runs (J3); e.g. MV3, j3\n"
    "  --mcu AB.CD        MCU firmware revision (01.35)\n"
    "  --svga AB.CD       SVGA firmware revision (02.10)\n"
    "  --no-svga          the unit has no SVGA controller (no SVGA or FPGA answers)\n"
    "  --fpga N=AB.CD     revision of FPGA slot N, 0 to 4 (01.01 ... 01.05)\n"
    "  --ai2              answer \"AI;\" with \"AI2;\" and \"IF;\" with a transceiver status\n"
    "  --memory FILE      keep the 4096-byte configuration memory in FILE (created if missing)\n"
    "  --line-rate        send and take in no faster than the unit's speed allows (10 bits a byte)\n"
    "  --byte-by-byte     write each byte to the terminal on its own, 10 bit times apart, so the\n"
    "                     host reads one byte at a time (as some USB adapters deliver them)\n"
    "  --adapter-latency MS  hold what the unit sends as a USB serial adapter does: until 62 bytes\n"
    "                     are held or MS milliseconds (1 to 1000) have passed since the first\n"
    "  --reset-ms MS      how long \"#RST;\" keeps the unit silent (3000)\n"
    "  --fault LIST       add faults, see sim/README.md (repeatable)\n"
    "  --link PATH        also make PATH a symbolic link to the terminal (removed at exit)\n"
    "  --verbose          log traffic both ways with times to stderr\n"
    "  --help             this text\n"
    "  --version          the program's version\n";

struct Settings {
    SimDeviceOptions options;
    SimRevisions revisions;
    SimFaultPlan faults;
    std::string memoryFile;
    std::string linkPath;
    bool verbose = false;
    bool byteByByte = false;
    unsigned adapterLatencyMs = 0;  // 0: no adapter between the unit and the terminal
};

// Exit code 2 marks a bad command line; main returns 1 when setting up fails.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "j3sim: %s\nTry 'j3sim --help'.\n", message.c_str());
    std::exit(2);
}

// Takes plain digits only, with no sign or space. The limit of nine digits keeps the largest
// value, 999999999, inside a 32-bit unsigned, so the loop needs no overflow check.
std::optional<unsigned> ParseNumber(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

// "AB.CD" as the unit reports it: AB * 100 + CD.
std::optional<WORD> ParseRevision(const std::string& text) {
    // One or two digits before the dot and exactly two after it: "1.35" and "01.35" both give 135,
    // while "1.3" is refused. The largest result, 9999, fits a WORD.
    const auto dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot > 2 || text.size() - dot - 1 != 2) return std::nullopt;
    const auto major = ParseNumber(text.substr(0, dot));
    const auto minor = ParseNumber(text.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return static_cast<WORD>(*major * 100 + *minor);
}

Settings ParseArguments(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("j3sim %s\n", J3_VERSION_TEXT);
            std::exit(0);
        } else if (arg == "--speed") {
            const std::string text = value();
            const auto speed = ParseNumber(text);
            if (!speed || !IsUnitSpeed(*speed)) UsageError("--speed " + text + ": give 4800, 9600, 19200 or 38400");
            settings.options.startSpeed = *speed;
        } else if (arg == "--boot-loader") {
            settings.options.startInBootLoader = true;
        } else if (arg == "--identity") {
            settings.options.identity = value();
        } else if (arg == "--mcu" || arg == "--svga") {
            const std::string text = value();
            const auto revision = ParseRevision(text);
            if (!revision) UsageError(arg + " " + text + ": give a revision such as 01.35");
            (arg == "--mcu" ? settings.revisions.mcu : settings.revisions.svga) = *revision;
        } else if (arg == "--no-svga") {
            settings.revisions.svgaPresent = false;
        } else if (arg == "--fpga") {
            const std::string text = value();
            const auto equals = text.find('=');
            const auto slot = equals == std::string::npos ? std::nullopt : ParseNumber(text.substr(0, equals));
            const auto revision = equals == std::string::npos ? std::nullopt : ParseRevision(text.substr(equals + 1));
            if (!slot || *slot > 4 || !revision) UsageError("--fpga " + text + ": give SLOT=AB.CD with SLOT 0 to 4");
            settings.revisions.fpga[*slot] = *revision;
        } else if (arg == "--ai2") {
            settings.options.ai2 = true;
        } else if (arg == "--memory") {
            settings.memoryFile = value();
        } else if (arg == "--line-rate") {
            settings.options.lineRate = true;
        } else if (arg == "--byte-by-byte") {
            settings.byteByByte = true;
        } else if (arg == "--adapter-latency") {
            const std::string text = value();
            const auto ms = ParseNumber(text);
            if (!ms || *ms < 1 || *ms > 1000)
                UsageError("--adapter-latency " + text + ": give milliseconds, 1 to 1000");
            settings.adapterLatencyMs = *ms;
        } else if (arg == "--reset-ms") {
            const std::string text = value();
            const auto ms = ParseNumber(text);
            if (!ms || *ms > 600000) UsageError("--reset-ms " + text + ": give milliseconds, at most 600000");
            settings.options.resetSilentMs = *ms;
        } else if (arg == "--fault") {
            std::string error;
            if (!settings.faults.Parse(value(), error)) UsageError(error);
        } else if (arg == "--link") {
            settings.linkPath = value();
        } else if (arg == "--verbose" || arg == "-v") {
            settings.verbose = true;
        } else {
            UsageError("unknown option " + arg);
        }
    }
    if (settings.byteByByte && settings.adapterLatencyMs > 0)
        UsageError("--byte-by-byte and --adapter-latency exclude each other: an adapter sends what it holds together");
    return settings;
}

// Turns a termios code into bit/s for the device's speed query. B0 gives 0, which is also that
// query's answer when no host is there.
DWORD SpeedOf(speed_t code) {
    switch (code) {
        case B0:
            return 0;
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            // Differs from 0, so a host at an unlisted rate is still told apart from no host at
            // all.
            return 1;  // a rate the unit cannot make sense of
    }
}

// Used for the terminal's first settings, from the unit's speed at power-up; ParseArguments lets
// only the four unit speeds through.
speed_t CodeOf(DWORD speed) {
    switch (speed) {
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        default:
            return B38400;
    }
}

class CLog {
public:
    explicit CLog(bool enabled) : m_enabled(enabled), m_start(std::chrono::steady_clock::now()) {}
    bool Enabled() const { return m_enabled; }

    void Line(const std::string& text) { Line(text, std::chrono::steady_clock::now()); }

    // A line stamped with the time the event happened, which may be a little before now.
    void Line(const std::string& text, std::chrono::steady_clock::time_point at) {
        if (!m_enabled) return;
        const double seconds = std::chrono::duration<double>(at - m_start).count();
        std::lock_guard guard(m_lock);
        std::fprintf(stderr, "[%13.6f] %s\n", seconds, text.c_str());
    }

    void Traffic(const char* direction, std::span<const std::uint8_t> bytes) {
        Traffic(direction, bytes, std::chrono::steady_clock::now());
    }
    void Traffic(const char* direction, std::span<const std::uint8_t> bytes, std::chrono::steady_clock::time_point at) {
        if (!m_enabled) return;
        std::string text = std::string(direction) + " " + std::to_string(bytes.size()) + " bytes: ";
        const std::size_t shown = std::min<std::size_t>(bytes.size(), 48);
        char hex[4];
        for (std::size_t i = 0; i < shown; ++i) {
            std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
            text += hex;
        }
        if (shown < bytes.size()) text += "... ";
        text += " \"";
        for (std::size_t i = 0; i < shown; ++i) text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
        text += "\"";
        Line(text, at);
    }

private:
    bool m_enabled;
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_lock;
};

// Reads the pty master on a thread of its own and writes what the unit sends, so the unit's
// message loop never blocks on the terminal.
class CPtyPump {
public:
    // Only creates the descriptors; the thread begins with Start. The signalfd receives SIGINT and
    // SIGTERM only while they are blocked, so main must have set the signal mask before.
    CPtyPump(int master, HWND inputWindow, CThreadLoop& loop, CLog& log, bool lineRate)
        : m_master(master), m_window(inputWindow), m_loop(loop), m_log(log), m_lineRate(lineRate) {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        m_signals = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~CPtyPump() {
        // The thread waits on both descriptors, so it has to be joined before they are closed.
        Stop();
        if (m_wake >= 0) ::close(m_wake);
        if (m_signals >= 0) ::close(m_signals);
    }

    bool Ready() const { return m_wake >= 0 && m_signals >= 0; }
    void Start() {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop() {
        // Makes a second call do nothing: main stops the pump itself and the destructor calls this
        // again.
        if (!m_thread.joinable()) return;
        // Set before the kick, so the thread finds it when it wakes. Without the kick it could
        // sleep in ppoll with no timeout.
        m_stop = true;
        Kick();
        m_thread.join();
    }

    bool SignalSeen() const { return m_signalled; }

    // True while some process has the terminal's slave side open.
    bool HostPresent() const {
        // poll reports POLLHUP without being asked, and a timeout of 0 makes this a mere look. It
        // works only because main closes its own slave descriptor; with that open, a host would
        // seem present all the time.
        pollfd fd{m_master, POLLOUT, 0};
        return ::poll(&fd, 1, 0) >= 0 && !(fd.revents & POLLHUP);
    }

    void Send(std::span<const std::uint8_t> bytes) {
        {
            std::lock_guard guard(m_lock);
            // At the line rate a byte is the host's only when its last bit is on the wire: the
            // first of a burst one byte time after the unit starts sending it.
            if (m_output.empty()) {
                m_burstDue = m_lineRate ? Clock::now() + ByteTime() : Clock::time_point{};
                m_holdUntil = std::max(m_burstDue, Clock::now()) + m_adapterLatency;
            }
            m_output.insert(m_output.end(), bytes.begin(), bytes.end());
        }
        Kick();
    }

    // Each byte to the host in a write of its own at its time on the line, so the host's port
    // delivers one byte per read, as some adapters do.
    void SetByteByByte(bool on) { m_byteByByte = on; }
    // A USB serial adapter between the unit and the terminal: it passes on what the unit sent
    // once it holds a full packet's payload (kAdapterPacket) or once its latency timer, started
    // by the first byte it held, runs out. A real chip's timer also runs while it holds nothing,
    // so one byte waits up to the latency there and exactly the latency here.
    void SetAdapterLatency(std::chrono::milliseconds latency) { m_adapterLatency = latency; }
    // The unit's speed, which paces what it takes in when line-rate pacing is on.
    void SetUnitSpeed(DWORD bitsPerSecond) { m_unitSpeed = bitsPerSecond; }

    // Empties the queue in one go. Several messages may be posted before the first is handled, so
    // a later one can find nothing left and get an empty vector.
    std::vector<std::uint8_t> TakeInput() {
        std::lock_guard guard(m_lock);
        std::vector<std::uint8_t> input(m_input.begin(), m_input.end());
        m_input.clear();
        return input;
    }

private:
    Clock::duration ByteTime() const {
        return std::chrono::nanoseconds(10'000'000'000LL / std::max<DWORD>(m_unitSpeed.load(), 1));
    }

    // The eventfd is a counter, so several kicks before the thread wakes merge into one. The
    // result can be ignored: a counter too full to add to is already readable and wakes the thread
    // anyway.
    void Kick() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void Run() {
        // Paced times are a few microseconds apart at 38400 bit/s: wake on them, not up to the
        // default 50 µs of timer slack later.
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        std::vector<std::uint8_t> buffer(4096);
        while (!m_stop) {
            bool haveOutput;
            Clock::time_point sendAt;
            {
                std::lock_guard guard(m_lock);
                haveOutput = !m_output.empty();
                sendAt = m_byteByByte ? std::max(m_burstDue, m_nextSend) : m_burstDue;
                if (Holding()) sendAt = std::max(sendAt, m_holdUntil);
            }
            // While paced input waits in the terminal, the master stays readable: wake at the
            // time the next byte may be taken instead.
            const short inputEvents = m_inputWaiting ? 0 : POLLIN;
            // A burst not yet on the wire, or in one-byte writes a byte not yet due, waits.
            const bool outputDue = haveOutput && Clock::now() >= sendAt;
            const bool outputWaiting = haveOutput && !outputDue;
            pollfd fds[3] = {{m_master, static_cast<short>(inputEvents | (outputDue ? POLLOUT : 0)), 0},
                             {m_wake, POLLIN, 0},
                             {m_signals, POLLIN, 0}};
            const bool hostAway = !HostPresent();
            if (hostAway) m_inputWaiting = false;
            // With no host on the slave side the master reports a hang-up all the time: look
            // again every 50 ms instead of spinning on it.
            timespec timeout{0, 50'000'000};
            if (!hostAway && (m_inputWaiting || outputWaiting)) {
                const auto next = m_inputWaiting && outputWaiting ? std::min(m_nextTake, sendAt)
                                  : m_inputWaiting                ? m_nextTake
                                                                  : sendAt;
                const auto wait = std::max(Clock::duration::zero(), next - Clock::now());
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
                timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            }
            const bool timed = hostAway || m_inputWaiting || outputWaiting;
            const int ready = ::ppoll(hostAway ? fds + 1 : fds, hostAway ? 2 : 3, timed ? &timeout : nullptr, nullptr);
            if (ready < 0 && errno != EINTR) break;
            if (hostAway) {
                // Whatever the unit said while nobody listened is lost, as on a real line.
                std::lock_guard guard(m_lock);
                m_output.clear();
                fds[0].revents = 0;
            }
            if (fds[2].revents & POLLIN) {
                signalfd_siginfo info;
                [[maybe_unused]] ssize_t n = ::read(m_signals, &info, sizeof info);
                m_signalled = true;
                m_loop.Wake();
                break;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            if (m_lineRate && !hostAway) {
                TakePaced(buffer, (fds[0].revents & POLLIN) != 0);
            } else if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
                if (n > 0) {
                    m_log.Traffic("host->unit", {buffer.data(), static_cast<std::size_t>(n)});
                    {
                        std::lock_guard guard(m_lock);
                        m_input.insert(m_input.end(), buffer.begin(), buffer.begin() + n);
                    }
                    PostMessage(m_window, WM_SIM_INPUT, 0, 0);
                }
            }
            if (fds[0].revents & POLLOUT) WriteSome();
        }
    }

    // A UART at the unit's speed has a byte 10 bit times after it started on the wire, and the
    // next no sooner than 10 bit times later: what the host wrote waits in the terminal until
    // then (and holds the host's writes back once the terminal is full). Bytes that fell due
    // while the thread slept are taken together. They are logged at the time the UART had the
    // last of them, not when this thread woke to read them: its wake-up is late by a varying
    // amount, and counted from the log that lateness would look like the host's.
    void TakePaced(std::vector<std::uint8_t>& buffer, bool arrived) {
        const auto now = Clock::now();
        const auto byteTime = ByteTime();
        if (!m_inputWaiting && arrived) {
            m_inputWaiting = true;
            m_nextTake = std::max(m_nextTake, now + byteTime);
        }
        if (!m_inputWaiting || now < m_nextTake) return;
        const std::size_t due = std::min<std::size_t>(buffer.size(), 1 + (now - m_nextTake) / byteTime);
        const ssize_t n = ::read(m_master, buffer.data(), due);
        if (n <= 0) {
            m_inputWaiting = false;  // nothing more written, or the host went away
            return;
        }
        const auto takenAt = m_nextTake + (n - 1) * byteTime;
        m_nextTake += n * byteTime;
        if (static_cast<std::size_t>(n) < due) m_inputWaiting = false;
        m_log.Traffic("host->unit", {buffer.data(), static_cast<std::size_t>(n)}, takenAt);
        {
            std::lock_guard guard(m_lock);
            m_input.insert(m_input.end(), buffer.begin(), buffer.begin() + n);
        }
        PostMessage(m_window, WM_SIM_INPUT, 0, 0);
    }

    void WriteSome() {
        std::vector<std::uint8_t> chunk;
        {
            std::lock_guard guard(m_lock);
            std::size_t count = std::min<std::size_t>(m_output.size(), m_byteByByte ? 1 : 4096);
            // Before its timer runs out an adapter sends only full packets.
            if (m_adapterLatency.count() > 0 && Clock::now() < m_holdUntil) count -= count % kAdapterPacket;
            chunk.assign(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(count));
        }
        if (chunk.empty()) return;
        const ssize_t n = ::write(m_master, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) return;
            std::lock_guard guard(m_lock);  // EIO: the host closed its side meanwhile
            m_output.clear();
            return;
        }
        m_log.Traffic("unit->host", {chunk.data(), static_cast<std::size_t>(n)});
        if (m_byteByByte) m_nextSend = std::max(m_nextSend + ByteTime(), Clock::now());
        std::lock_guard guard(m_lock);
        m_output.erase(m_output.begin(), m_output.begin() + n);
        // The timer starts again once the adapter has sent a packet.
        if (!m_output.empty()) m_holdUntil = Clock::now() + m_adapterLatency;
    }

    // Whether the adapter still holds what waits (m_lock held): less than a packet, timer running.
    bool Holding() const { return m_adapterLatency.count() > 0 && m_output.size() < kAdapterPacket; }

    static constexpr std::size_t kAdapterPacket = 62;  // a 64-byte USB packet less the two status bytes

    int m_master;
    HWND m_window;
    CThreadLoop& m_loop;
    CLog& m_log;
    int m_wake = -1;
    int m_signals = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_signalled{false};
    std::mutex m_lock;
    std::deque<std::uint8_t> m_input;
    std::deque<std::uint8_t> m_output;
    const bool m_lineRate;
    bool m_byteByByte = false;
    Clock::time_point m_nextSend{};
    Clock::time_point m_burstDue{};  // when the first byte of what waits in m_output is on the wire
    Clock::duration m_adapterLatency{};
    Clock::time_point m_holdUntil{};  // when the adapter's latency timer runs out
    // Written on the message loop's side and read by the pump thread, hence atomic.
    std::atomic<DWORD> m_unitSpeed{38400};
    bool m_inputWaiting = false;  // paced input is waiting in the terminal
    // Starts at the clock's epoch, so the first byte is due as soon as it arrives.
    Clock::time_point m_nextTake{};
};

// Brings host bytes from the pump thread over to the message loop, so the device receives them on
// the loop's thread. It holds a reference to main's pointer because the pump needs this window's
// handle and can only be built after it.
class CInputWindow final : public CWindow {
public:
    CInputWindow(CJ3Device& device, CPtyPump*& pump) : m_device(device), m_pump(pump) {}
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        // The pointer is null until the pump exists and again after it has stopped; a message
        // handled then is ignored.
        if (msg == WM_SIM_INPUT && m_pump) {
            const std::vector<std::uint8_t> input = m_pump->TakeInput();
            m_device.Receive(input);
        }
        return 0;
    }

private:
    CJ3Device& m_device;
    CPtyPump*& m_pump;
};

// The folder where running simulators announce their terminals to port discovery.
std::string AdvertisementFolder(std::string& error) {
    // An empty variable counts as unset. For user id 1000 the fallback is /tmp/j3sim-1000.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder =
        runtime && *runtime ? std::string(runtime) + "/j3sim" : "/tmp/j3sim-" + std::to_string(::getuid());
    // An existing folder is the normal case when another simulator runs or has run before; the
    // checks below decide whether it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return {};
    }
    // In a shared /tmp the folder could be someone else's: use it only if it is ours alone.
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link fails the directory test even if it leads
    // to a folder. Mode 0755 passes; 0775 does not, as the group could write.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0022) != 0) {
        error = folder + " is not a folder owned by this user and writable only by it; remove it";
        return {};
    }
    return folder;
}

// Writes a temporary file beside the target and renames it into place, so a reader of the final
// name sees a complete file or none. On failure the temporary file is removed and error holds the
// reason.
bool WriteAdvertisement(const std::string& path, const std::string& content, std::string& error) {
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure too.
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ::close(fd);
    if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings = ParseArguments(argc, argv);

    // Signals are taken by the pump thread through a signalfd; no thread gets them otherwise.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "j3sim: cannot open a pseudo-terminal: %s; check that /dev/ptmx is usable\n",
                     std::strerror(errno));
        return 1;
    }
    const std::string ptyPath = name;
    // Without our own slave descriptor the master tells whether a host has the terminal open.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    CLog log(settings.verbose);
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CJ3Device device(settings.options, settings.revisions, settings.faults);
    // Raw 8N1 at the unit's speed until the host sets its own; the master's settings are the
    // slave's, so the host's later changes show here too.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, CodeOf(device.Speed()));
        ::cfsetospeed(&tio, CodeOf(device.Speed()));
        ::tcsetattr(master, TCSANOW, &tio);
    }
    if (settings.verbose) device.SetLogger([&](const std::string& line) { log.Line("unit: " + line); });
    if (!settings.memoryFile.empty()) {
        std::string error;
        if (!device.Memory().Attach(settings.memoryFile, error)) {
            std::fprintf(stderr, "j3sim: %s\n", error.c_str());
            ::close(master);
            return 1;
        }
    }

    CPtyPump* pumpPointer = nullptr;
    CInputWindow window(device, pumpPointer);
    CPtyPump pump(master, window.GetHwnd(), loop, log, settings.options.lineRate);
    pump.SetUnitSpeed(device.Speed());
    pump.SetByteByByte(settings.byteByByte);
    pump.SetAdapterLatency(std::chrono::milliseconds(settings.adapterLatencyMs));
    if (!pump.Ready()) {
        std::fprintf(stderr, "j3sim: cannot set up event descriptors: %s\n", std::strerror(errno));
        ::close(master);
        return 1;
    }
    pumpPointer = &pump;

    device.SetHostSpeedQuery([&]() -> DWORD {
        pump.SetUnitSpeed(device.Speed());
        pump.SetByteByByte(settings.byteByByte);
        if (!pump.HostPresent()) return 0;
        termios now{};
        return ::tcgetattr(master, &now) == 0 ? SpeedOf(::cfgetospeed(&now)) : 0;
    });
    device.SetOutput([&](std::span<const std::uint8_t> bytes) { pump.Send(bytes); });
    std::atomic<bool> hungUp{false};
    device.SetHangUpHandler([&] {
        hungUp = true;
        loop.Wake();
    });

    bool linked = false;
    if (!settings.linkPath.empty()) {
        struct stat info {};
        // Replace only a stale link of ours; never a file someone keeps there.
        if (::lstat(settings.linkPath.c_str(), &info) == 0) {
            if (!S_ISLNK(info.st_mode)) {
                std::fprintf(stderr, "j3sim: --link %s exists and is not a symbolic link; choose another path\n",
                             settings.linkPath.c_str());
                ::close(master);
                return 1;
            }
            ::unlink(settings.linkPath.c_str());
        }
        if (::symlink(ptyPath.c_str(), settings.linkPath.c_str()) != 0) {
            std::fprintf(stderr, "j3sim: cannot make --link %s: %s\n", settings.linkPath.c_str(), std::strerror(errno));
            ::close(master);
            return 1;
        }
        linked = true;
    }

    std::string adError;
    std::string adPath;
    const std::string adFolder = AdvertisementFolder(adError);
    if (!adFolder.empty()) {
        adPath = adFolder + "/" + std::to_string(::getpid());
        if (!WriteAdvertisement(adPath, ptyPath + "\n" + std::to_string(::getpid()) + "\n", adError)) adPath.clear();
    }
    if (adPath.empty()) std::fprintf(stderr, "j3sim: not advertised for port discovery: %s\n", adError.c_str());

    std::printf("j3sim: J3 on %s at %u bit/s\n", ptyPath.c_str(), static_cast<unsigned>(device.Speed()));
    std::fflush(stdout);

    pump.Start();
    loop.RunUntil([&] { return pump.SignalSeen() || hungUp.load(); });
    pump.Stop();
    pumpPointer = nullptr;
    if (hungUp) std::fprintf(stderr, "j3sim: the unit hung up the line on %s\n", ptyPath.c_str());

    ::close(master);
    if (!adPath.empty()) ::unlink(adPath.c_str());
    if (linked) {
        char target[512] = {};
        const ssize_t n = ::readlink(settings.linkPath.c_str(), target, sizeof target - 1);
        if (n > 0 && ptyPath == std::string(target, static_cast<std::size_t>(n))) ::unlink(settings.linkPath.c_str());
    }
    return 0;
}
