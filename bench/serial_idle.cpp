// CPU used by an open serial port that has nothing to do: a silent line, and a line whose
// receive queue is full because nobody reads. Both must cost next to nothing; a reader that
// polls in a loop instead of sleeping in the kernel shows up here at once.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/LastError.h"
#include "serial/SerialPort.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double CpuOver(std::chrono::milliseconds span) {
    const double before = CpuSeconds();
    std::this_thread::sleep_for(span);
    return CpuSeconds() - before;
}

}  // namespace

int main(int argc, char** argv) {
    const double bound = argc > 1 ? std::atof(argv[1]) : 0.05;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, slave, sizeof slave) != 0) {
        std::fprintf(stderr, "serial_idle: cannot create a pseudo-terminal\n");
        return 2;
    }
    CSerialPort port;
    if (!port.Open(slave)) {
        std::fprintf(stderr, "serial_idle: cannot open %s: error %u\n", slave, GetLastError());
        return 2;
    }

    const double idle = CpuOver(std::chrono::seconds(3));
    std::printf("silent line: %.4f CPU seconds in 3 s\n", idle);

    // More than the receive queue holds, and nobody reads it.
    const std::string burst(10000, 'x');
    size_t done = 0;
    while (done < burst.size()) {
        const ssize_t n = write(master, burst.data() + done, burst.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the queue fill
    const double full = CpuOver(std::chrono::seconds(2));
    std::printf("full receive queue: %.4f CPU seconds in 2 s\n", full);

    port.Close();
    close(master);
    const bool ok = idle <= bound && full <= bound;
    std::printf("%s (bound %.3f s each)\n", ok ? "ok" : "TOO MUCH CPU", bound);
    return ok ? 0 : 1;
}
