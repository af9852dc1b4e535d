#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/RunningFirmware.h"
#include "sim/Uart.h"

namespace {

constexpr unsigned kSpeeds[] = {4800, 9600, 19200, 38400};

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(UartResample, EqualRatesPassEveryByteUnchanged) {
    std::vector<std::uint8_t> all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    for (unsigned speed : kSpeeds) EXPECT_EQ(UartResample(all, speed, speed), all) << speed;
}

// Worked by hand from the frames: 'U' at half the receiver's rate shows each bit twice;
// a zero byte sent slowly is one long low level (a framing error, delivered as 0x00); a fast
// 0xFF is only a start bit too short for a slow receiver's mid-bit sample.
TEST(UartResample, MismatchedRatesGiveTheFramesAReceiverSamples) {
    struct Case {
        std::vector<std::uint8_t> sent;
        unsigned sender, receiver;
        std::vector<std::uint8_t> heard;
    };
    const Case cases[] = {
        {{0x55}, 19200, 38400, {0x66, 0xE6}},
        {{0x00}, 4800, 38400, {0x00}},
        {{0xFF}, 38400, 4800, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UartResample(c.sent, c.sender, c.receiver), c.heard) << c.sender << "->" << c.receiver;
}

TEST(UartResample, FasterSenderLosesBytesSlowerSenderMultipliesThem) {
    const auto text = Bytes("#RVM01.35;#RVS02.10;");
    EXPECT_LT(UartResample(text, 38400, 9600).size(), text.size());
    EXPECT_GT(UartResample(text, 9600, 38400).size(), text.size());
}

// The host's identity poll ends at the first "3" it receives. What the unit sends without
// being asked, or to a garbled command, must never hold one at a speed the host is not using,
// or a speed search would stop at a wrong speed with an unrecognised identity.
TEST(UartResample, UnsolicitedTextNeverCarriesAThreeAtAWrongSpeed) {
    const std::string_view texts[] = {kSimChatterText, kSimUnknownCommandAnswer};
    for (std::string_view text : texts) {
        EXPECT_EQ(text.find('3'), std::string_view::npos) << text;
        for (unsigned unit : kSpeeds)
            for (unsigned host : kSpeeds) {
                if (unit == host) continue;
                const auto heard = UartResample(Bytes(text), unit, host);
                EXPECT_EQ(std::find(heard.begin(), heard.end(), '3'), heard.end())
                    << "\"" << text << "\" from " << unit << " heard at " << host;
            }
    }
}

}  // namespace
