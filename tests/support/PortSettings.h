#pragma once
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>

// A tty's settings as a program that opens it next finds them; zeroes when it cannot be read.
inline termios ReadPortSettings(const std::string& device) {
    termios t{};
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return t;
    ::tcgetattr(fd, &t);
    ::close(fd);
    return t;
}

// Settings no program would leave by chance: 9600 bit/s, 7E1, cooked, CR mapped. With echo
// where the far end is the test's own (a simulated unit would hear its answers echoed).
inline termios SetDistinctivePortSettings(const std::string& device, bool echo) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    termios t{};
    ::tcgetattr(fd, &t);
    t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CREAD | HUPCL;
    t.c_lflag |= ICANON | ISIG | IEXTEN;
    t.c_lflag = echo ? t.c_lflag | ECHO | ECHOE : t.c_lflag & ~static_cast<tcflag_t>(ECHO | ECHOE);
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    t.c_cc[VMIN] = 4;
    t.c_cc[VTIME] = 7;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
    return ReadPortSettings(device);
}

inline bool SamePortSettings(const termios& a, const termios& b) {
    return cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b) && a.c_cflag == b.c_cflag &&
           a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// For a failure message: the fields that tell settings apart.
inline std::string DescribePortSettings(const termios& t) {
    return "speed " + std::to_string(cfgetospeed(&t)) + " cflag " + std::to_string(t.c_cflag) + " iflag " +
           std::to_string(t.c_iflag) + " oflag " + std::to_string(t.c_oflag) + " lflag " + std::to_string(t.c_lflag);
}
