#include <gtest/gtest.h>

#include <vector>

#include "serial/TelnetCodec.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace Telnet;

struct Decoded {
    Bytes data;
    std::vector<Event> events;
};

// Feeds the stream in pieces cut at the given offsets.
Decoded DecodeInPieces(const Bytes& wire, const std::vector<size_t>& cuts) {
    CDecoder decoder;
    Decoded out;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(wire.size());
    for (const size_t to : ends) {
        decoder.Feed(std::span(wire).subspan(from, to - from), out.data, out.events);
        from = to;
    }
    return out;
}

TEST(TelnetCodecTest, AnFfDataByteIsDoubledOnTheWayOutAndSingleOnTheWayInAtEveryPosition) {
    const Bytes packet = {0x21, 0x00, 0x10, 0x0D, 0x0A, 0xFE, 0x55, 0x7F};
    for (size_t at = 0; at < packet.size(); ++at) {
        Bytes data = packet;
        data[at] = 0xFF;
        Bytes wire;
        AppendEscaped(data, wire);
        Bytes expected(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        expected.push_back(0xFF);
        expected.insert(expected.end(), data.begin() + static_cast<std::ptrdiff_t>(at) + 1, data.end());
        EXPECT_EQ(wire, expected) << "0xFF at " << at;
        // Back through the decoder whole, and cut between the two 0xFF.
        for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{at + 1}}) {
            const Decoded back = DecodeInPieces(wire, cuts);
            EXPECT_EQ(back.data, data) << "0xFF at " << at << ", " << cuts.size() << " cuts";
            EXPECT_TRUE(back.events.empty());
        }
    }
    // Every 0xFF, not just the first: a run of them doubles each.
    Bytes wire;
    AppendEscaped(Bytes{0xFF, 0xFF, 0xFF}, wire);
    EXPECT_EQ(wire, Bytes(6, 0xFF));
    EXPECT_EQ(DecodeInPieces(wire, {1, 2, 3, 4, 5}).data, Bytes(3, 0xFF));
}

TEST(TelnetCodecTest, ASubnegotiationSplitAtEveryByteBoundaryIsOneEvent) {
    // Data, a speed answer whose value holds an escaped 0xFF, an option verb, more data.
    Bytes wire = {0x41, 0x42};
    const Bytes sub = {kIac, kSb, kOptionComPort, kSetBaudRate + kServerReplyOffset, 0x00, 0x00, 0xFF, 0xFF, 0x80,
                       kIac, kSe};
    wire.insert(wire.end(), sub.begin(), sub.end());
    wire.insert(wire.end(), {kIac, kWill, kOptionBinary, 0x43, kIac, kIac, 0x44});
    const Bytes expectedData = {0x41, 0x42, 0x43, 0xFF, 0x44};
    const std::vector<Event> expectedEvents = {
        Event{kSb, kOptionComPort, {kSetBaudRate + kServerReplyOffset, 0x00, 0x00, 0xFF, 0x80}},
        Event{kWill, kOptionBinary, {}},
    };
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
        const Decoded got = DecodeInPieces(wire, {cut});
        EXPECT_EQ(got.data, expectedData) << "cut at " << cut;
        EXPECT_EQ(got.events, expectedEvents) << "cut at " << cut;
    }
    // And one byte per read.
    std::vector<size_t> everyByte;
    for (size_t i = 1; i < wire.size(); ++i) everyByte.push_back(i);
    const Decoded bytewise = DecodeInPieces(wire, everyByte);
    EXPECT_EQ(bytewise.data, expectedData);
    EXPECT_EQ(bytewise.events, expectedEvents);
    EXPECT_EQ(BaudRateValue(std::span(expectedEvents[0].payload).subspan(1)), 0x0000FF80u);
}

TEST(TelnetCodecTest, CommandsWithoutMeaningForALineAreDroppedAndACutShortSubnegotiationToo) {
    // NOP and GA between data; a subnegotiation that a WILL interrupts is dropped, the WILL kept.
    const Bytes wire = {0x01, kIac,           241,  0x02, kIac,  249,         kIac,
                        kSb,  kOptionComPort, 0x65, kIac, kWill, kOptionEcho, 0x03};
    const Decoded got = DecodeInPieces(wire, {});
    EXPECT_EQ(got.data, (Bytes{0x01, 0x02, 0x03}));
    EXPECT_EQ(got.events, (std::vector<Event>{Event{kWill, kOptionEcho, {}}}));
}

TEST(TelnetCodecTest, ComPortCommandsAreFramedWithTheirValueEscaped) {
    Bytes wire;
    AppendBaudRateCommand(38400, wire);
    EXPECT_EQ(wire, (Bytes{kIac, kSb, kOptionComPort, kSetBaudRate, 0x00, 0x00, 0x96, 0x00, kIac, kSe}));
    wire.clear();
    const std::uint8_t value[1] = {0xFF};
    AppendComPortCommand(kSetDataSize, value, wire);
    EXPECT_EQ(wire, (Bytes{kIac, kSb, kOptionComPort, kSetDataSize, kIac, kIac, kIac, kSe}));
}

struct NegotiationCase {
    const char* what;
    Bytes received;  // verb, option pairs from the server, after this end's opening requests
    Bytes answer;    // what this end sends back
    bool binaryIn, binaryOut, comPort, comPortRefused;
};

class NegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(NegotiationTest, AnswersOnlyWhatChangesTheStateAndRefusesWhatALineCannotUse) {
    const NegotiationCase& c = GetParam();
    CNegotiation negotiation;
    Bytes opening;
    negotiation.Start(opening);
    EXPECT_EQ(opening, (Bytes{kIac, kWill, kOptionBinary, kIac, kWill, kOptionComPort, kIac, kDo, kOptionBinary}));
    Bytes answer;
    for (size_t i = 0; i + 1 < c.received.size(); i += 2) negotiation.Receive(c.received[i], c.received[i + 1], answer);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(negotiation.IsRemoteOn(kOptionBinary), c.binaryIn);
    EXPECT_EQ(negotiation.IsLocalOn(kOptionBinary), c.binaryOut);
    EXPECT_EQ(negotiation.IsLocalOn(kOptionComPort), c.comPort);
    EXPECT_EQ(negotiation.WasLocalRefused(kOptionComPort), c.comPortRefused);
}

INSTANTIATE_TEST_SUITE_P(
    Telnet, NegotiationTest,
    ::testing::Values(
        // Agreements to this end's own requests need no answer.
        NegotiationCase{
            "agreed", {kDo, kOptionBinary, kWill, kOptionBinary, kDo, kOptionComPort}, {}, true, true, true, false},
        // What a serial server offers on its own: go-aheads suppressed both ways are taken, echo
        // is refused, a DONT for something never on needs nothing.
        NegotiationCase{
            "server's offers",
            {kWill, kOptionSuppressGoAhead, kDo, kOptionSuppressGoAhead, kWill, kOptionEcho, kDont, kOptionEcho, kDo,
             kOptionBinary, kWill, kOptionBinary, kDo, kOptionComPort},
            {kIac, kDo, kOptionSuppressGoAhead, kIac, kWill, kOptionSuppressGoAhead, kIac, kDont, kOptionEcho},
            true,
            true,
            true,
            false},
        // A request for an unknown option is refused, each time it comes.
        NegotiationCase{
            "unknown option", {kDo, 24, kWill, 31}, {kIac, kWont, 24, kIac, kDont, 31}, false, false, false, false},
        // A plain telnet server refuses port control: no answer, the refusal is noted.
        NegotiationCase{
            "port control refused", {kDont, kOptionComPort, kDo, kOptionBinary}, {}, false, true, false, true},
        // Repeats change nothing and are not answered again (no loop between the two ends).
        NegotiationCase{"repeats",
                        {kDo, kOptionBinary, kDo, kOptionBinary, kWill, kOptionBinary, kWill, kOptionBinary},
                        {},
                        true,
                        true,
                        false,
                        false},
        // Switching an agreed option off is acknowledged once.
        NegotiationCase{"switched off",
                        {kWill, kOptionBinary, kWont, kOptionBinary, kWont, kOptionBinary, kDo, kOptionComPort, kDont,
                         kOptionComPort},
                        {kIac, kDont, kOptionBinary, kIac, kWont, kOptionComPort},
                        false,
                        false,
                        false,
                        false}),
    [](const auto& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (c == ' ' || c == '\'') c = '_';
        return name;
    });

}  // namespace
