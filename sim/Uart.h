#pragma once
#include <cstdint>
#include <span>
#include <vector>

// What a receiver makes of a burst of bytes sent at another bit rate. The burst is serialised
// as back-to-back UART frames (start bit 0, eight data bits LSB first, stop bit 1) on a line that
// is idle (1) before and after it, then resampled at the receiver's rate: a falling edge starts a
// frame, each bit is sampled in the middle of its bit time, a start bit that is no longer 0 at
// its middle is a false start. A frame whose stop bit reads 0 is delivered with the data bits as
// sampled, as a Linux tty in raw mode delivers it (a break, all zeros, arrives as 0x00); the
// receiver then waits for the line to go idle before it looks for the next start bit.
// Equal rates give the bytes unchanged.
std::vector<std::uint8_t> UartResample(std::span<const std::uint8_t> bytes, unsigned senderBitsPerSecond,
                                       unsigned receiverBitsPerSecond);

// True for the four rates the unit knows: 4800, 9600, 19200, 38400.
bool IsUnitSpeed(unsigned bitsPerSecond);
