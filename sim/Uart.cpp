#include "sim/Uart.h"

namespace {

// Time is counted in half bit times of 38400 bit/s, so every bit edge and every mid-bit sample
// of the four unit rates falls on a whole tick.
constexpr unsigned kTicksPerSecond = 76800;

class CLine {
public:
    CLine(std::span<const std::uint8_t> bytes, unsigned ticksPerBit) : m_bytes(bytes), m_ticksPerBit(ticksPerBit) {}

    std::uint64_t BitCount() const { return m_bytes.size() * 10ull; }
    std::uint64_t End() const { return BitCount() * m_ticksPerBit; }
    unsigned TicksPerBit() const { return m_ticksPerBit; }

    int Bit(std::uint64_t index) const {
        if (index >= BitCount()) return 1;
        const unsigned inFrame = static_cast<unsigned>(index % 10);
        if (inFrame == 0) return 0;
        if (inFrame == 9) return 1;
        return (m_bytes[index / 10] >> (inFrame - 1)) & 1;
    }
    int Level(std::uint64_t tick) const { return Bit(tick / m_ticksPerBit); }

private:
    std::span<const std::uint8_t> m_bytes;
    unsigned m_ticksPerBit;
};

}  // namespace

bool IsUnitSpeed(unsigned bitsPerSecond) {
    return bitsPerSecond == 4800 || bitsPerSecond == 9600 || bitsPerSecond == 19200 || bitsPerSecond == 38400;
}

std::vector<std::uint8_t> UartResample(std::span<const std::uint8_t> bytes, unsigned senderBitsPerSecond,
                                       unsigned receiverBitsPerSecond) {
    if (senderBitsPerSecond == receiverBitsPerSecond || bytes.empty()) return {bytes.begin(), bytes.end()};
    if (senderBitsPerSecond == 0 || receiverBitsPerSecond == 0 || kTicksPerSecond % senderBitsPerSecond != 0 ||
        kTicksPerSecond % receiverBitsPerSecond != 0 || kTicksPerSecond / receiverBitsPerSecond < 2) {
        return {};  // a rate the model cannot place on its tick grid: nothing sensible arrives
    }
    const CLine line(bytes, kTicksPerSecond / senderBitsPerSecond);
    const std::uint64_t rx = kTicksPerSecond / receiverBitsPerSecond;
    const std::uint64_t half = rx / 2;
    const std::uint64_t end = line.End();

    std::vector<std::uint8_t> out;
    // The line is idle before the burst, so the first start bit's edge is seen at tick 0.
    std::uint64_t nextBit = 0;  // first sender bit whose leading edge may start a frame
    while (true) {
        while (nextBit < line.BitCount() && !(line.Bit(nextBit) == 0 && (nextBit == 0 || line.Bit(nextBit - 1) == 1)))
            ++nextBit;
        if (nextBit >= line.BitCount()) break;
        const std::uint64_t start = nextBit * line.TicksPerBit();
        if (line.Level(start + half) != 0) {  // false start: a glitch shorter than half a bit
            nextBit = (start + half) / line.TicksPerBit() + 1;
            continue;
        }
        std::uint8_t value = 0;
        for (unsigned bit = 0; bit < 8; ++bit)
            value |= static_cast<std::uint8_t>(line.Level(start + (bit + 1) * rx + half) << bit);
        const std::uint64_t stopSample = start + 9 * rx + half;
        out.push_back(value);
        if (stopSample >= end) break;  // the rest of the line is idle
        // Hunt for idle, then for the next falling edge.
        std::uint64_t bit = stopSample / line.TicksPerBit();
        while (bit < line.BitCount() && line.Bit(bit) == 0) ++bit;
        nextBit = bit + 1;
    }
    return out;
}
