#include "serial/LineSpeed.h"

#include <termios.h>

namespace {

constexpr LineSpeed kLineSpeeds[] = {
    {4800, "BR0;", B4800},
    {9600, "BR1;", B9600},
    {19200, "BR2;", B19200},
    {38400, "BR3;", B38400},
};

}  // namespace

const LineSpeed* FindLineSpeed(DWORD bitsPerSecond) {
    for (const LineSpeed& speed : kLineSpeeds)
        if (speed.bitsPerSecond == bitsPerSecond) return &speed;
    return nullptr;
}

DWORD NextSearchSpeed(DWORD current) {
    // Halving from any speed ends at the lowest one, after which the cycle starts again.
    return current <= kLineSpeeds[0].bitsPerSecond ? kHighestLineSpeed : current / 2;
}
