// Times the simulated unit's whole "#BMP;" answer over a pseudo-terminal with line-rate pacing
// at 38400 bit/s: 131638 bytes at 10 bits a byte are 34.3 s on the wire.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// File header, info header, 256 palette entries of 4 bytes, then one byte a pixel. Rows of 480
// bytes are a multiple of 4 and need no padding.
constexpr std::size_t kBitmapSize = 14 + 40 + 1024 + 480 * 272;

}  // namespace

// Exits with 0 when the rate is right, 1 when the size or time is outside the bounds, and 2 when
// the setup or a write fails.
int main() {
    int out[2];
    if (::pipe(out) != 0) return 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(J3SIM_PATH, J3SIM_PATH, "--line-rate", "--speed", "38400", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string banner;
    char c;
    while (banner.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) banner += c;
    const auto on = banner.find(" on "), at = banner.find(" at ");
    if (on == std::string::npos || at == std::string::npos) {
        std::fprintf(stderr, "sim_bitmap_rate: j3sim at %s printed no terminal: %s\n", J3SIM_PATH, banner.c_str());
        return 2;
    }
    const std::string pty = banner.substr(on + 4, at - on - 4);
    // Once the banner is read, every return goes through here, so the simulator is stopped and
    // reaped.
    auto finish = [&](int code) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return code;
    };

    const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::perror(("sim_bitmap_rate: open " + pty).c_str());
        return finish(2);
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD | CS8;
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    ::tcsetattr(fd, TCSANOW, &tio);

    if (::write(fd, "TT0;", 4) != 4) return finish(2);
    // What arrives within these 300 ms is thrown away by the flush, so that it is not counted as
    // bitmap data.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::tcflush(fd, TCIFLUSH);

    const auto start = Clock::now();
    if (::write(fd, "#BMP;", 5) != 5) return finish(2);
    std::size_t got = 0;
    auto last = start;
    char buffer[4096];
    while (got < kBitmapSize && Clock::now() - start < std::chrono::seconds(60)) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms limit lets the loop check its 60 s deadline even on a silent line.
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            last = Clock::now();
        }
    }
    ::close(fd);
    // Measured to the last data received, so a wait that ran into the deadline does not lengthen
    // the time.
    const double seconds = std::chrono::duration<double>(last - start).count();
    std::printf("sim_bitmap_rate: %zu of %zu bitmap bytes in %.2f s at 38400 bit/s (wire time %.2f s)\n", got,
                kBitmapSize, seconds, kBitmapSize * 10.0 / 38400.0);
    // The wire time is 34.28 s. The lower bound catches a simulator that sends faster than the
    // line could, the upper one a simulator that lags.
    const bool ok = got == kBitmapSize && seconds >= 34.0 && seconds <= 35.0;
    if (!ok) std::fprintf(stderr, "sim_bitmap_rate: outside the expected 34 to 35 s\n");
    return finish(ok ? 0 : 1);
}
