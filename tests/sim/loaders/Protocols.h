#pragma once
#include <gtest/gtest.h>

#include <string>

#include "FakeUnit.h"
#include "Frames.h"
#include "platform/MessageLoop.h"
#include "sim/FpgaLoad.h"
#include "sim/McuBootLoader.h"
#include "sim/SvgaPassthru.h"

// Each loader's framing as a host sees it, so the rules the three share are tested once for all.
struct Protocol {
    const char* name;
    LoaderKind kind;
    std::size_t frameSize;
    Bytes (*dataFrame)(unsigned k);
    Bytes (*finalFrame)();
    // Brings a freshly entered mode to where it takes frames.
    void (*begin)(CFakeUnit& unit, CVirtualLoop& loop);
    // Sends data that makes a complete, acceptable image; returns how many frames were not answered "A".
    unsigned (*sendImage)(CFakeUnit& unit);
    unsigned fillsForEmptyBuffer;  // ";" bytes after which an empty receive buffer answers "N"
    DWORD endSilentMs;             // the silence that follows the final frame
    bool endsPassthru;             // false: the final frame ends in a reset of the unit
};

inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Data whose bytes are never ";", so a fill byte in place of a lost one always changes the sum.
inline Bytes PacketData(std::size_t size, unsigned k) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t(0x40 + (i * 7 + k * 13) % 0x3F);
    return b;
}

inline Bytes McuData(unsigned k) { return McuPacket(mcuboot::kLow + k * 128, PacketData(128, k)); }
inline Bytes FpgaData(unsigned k) {
    Bytes data = PacketData(528, k);
    if (k == 0) {
        const std::string header = "J3SLOT=1";
        std::copy(header.begin(), header.end(), data.begin());
    }
    return FpgaBlock(k, data);
}
inline Bytes SvgaData(unsigned k) { return SvgaBlock(svgaboot::kLow + k * 512, PacketData(512, k)); }

inline void McuBegin(CFakeUnit& unit, CVirtualLoop& loop) {
    unit.Send("D");
    loop.RunFor(mcuboot::kEraseMs);
    EXPECT_EQ(unit.TakeOutput(), "D");
}
inline void FpgaBegin(CFakeUnit&, CVirtualLoop&) {}
inline void SvgaBegin(CFakeUnit& unit, CVirtualLoop& loop) {
    unit.Send("U");
    unit.Send("=");
    unit.Send("E");
    loop.RunFor(svgaboot::kEraseMs);
    unit.Send("D");
    EXPECT_EQ(unit.TakeOutput(), "V3V3AD");
}

inline unsigned SendFrames(CFakeUnit& unit, const Bytes& stream, std::size_t frameSize) {
    unsigned notAccepted = 0;
    for (std::size_t at = 0; at < stream.size(); at += frameSize) {
        unit.Send(std::span(stream).subspan(at, frameSize));
        notAccepted += unit.TakeOutput() != "A";
    }
    return notAccepted;
}

// The whole MCU window, filled as the host fills it (words 00 FF FF FF), reconciled, as packets.
inline Bytes McuImagePackets(Bytes window) {
    Reconcile24(window);
    Bytes stream;
    for (std::uint32_t offset = 0; offset < window.size(); offset += 128) {
        const Bytes packet =
            McuPacket(mcuboot::kLow + offset, Bytes(window.begin() + offset, window.begin() + offset + 128));
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}
inline Bytes McuFillWindow() {
    Bytes window(mcuboot::kHigh - mcuboot::kLow);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = i % 4 == 3 ? 0x00 : 0xFF;
    std::fill_n(window.begin(), 4, 0x00);  // the reconciliation word, for the host to fill in
    return window;
}

inline unsigned McuSendImage(CFakeUnit& unit) {
    return SendFrames(unit, McuImagePackets(McuFillWindow()), mcuboot::kPacketSize);
}
inline unsigned FpgaSendImage(CFakeUnit& unit) { return SendFrames(unit, FpgaData(0), fpgaload::kBlockSize); }
inline unsigned SvgaSendImage(CFakeUnit& unit) { return SendFrames(unit, SvgaData(0), svgaboot::kBlockSize); }

inline const Protocol kMcu{
    "Mcu", LoaderKind::Mcu, mcuboot::kPacketSize, McuData, McuFinal, McuBegin, McuSendImage, 1, mcuboot::kResetSilentMs,
    false};
inline const Protocol kFpga{"Fpga",
                            LoaderKind::Fpga,
                            fpgaload::kBlockSize,
                            FpgaData,
                            FpgaFinal,
                            FpgaBegin,
                            FpgaSendImage,
                            531,
                            fpgaload::kPassthruEndMs,
                            true};
inline const Protocol kSvga{"Svga",
                            LoaderKind::Svga,
                            svgaboot::kBlockSize,
                            SvgaData,
                            SvgaFinal,
                            SvgaBegin,
                            SvgaSendImage,
                            517,
                            svgaboot::kPassthruEndMs,
                            true};

// A fake unit on a virtual clock.
class CLoaderTest : public ::testing::Test {
protected:
    void Start(const Protocol& p) {
        unit.TakeOutput();
        unit.Enter(p.kind);
        p.begin(unit, loop);
        unit.TakeOutput();
    }
    void Send(const Bytes& bytes) { unit.Send(bytes); }
    // How the mode ended: resets for the MCU boot loader, passthru ends for the others.
    const std::vector<DWORD>& Ends(const Protocol& p) const { return p.endsPassthru ? unit.passthruEnds : unit.resets; }
    // Sends ";" one at a time until the unit answers; returns how many it took (0: no answer)
    // and leaves the answer in `answer`.
    unsigned FillUntilAnswer(unsigned limit) {
        for (unsigned n = 1; n <= limit; ++n) {
            unit.Send(";");
            answer = unit.TakeOutput();
            if (!answer.empty()) return n;
        }
        return 0;
    }

    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CFakeUnit unit;
    std::string answer;
};

class CProtocolTest : public CLoaderTest, public ::testing::WithParamInterface<Protocol> {};

inline void PrintTo(const Protocol& p, std::ostream* os) { *os << p.name; }

inline std::string ProtocolName(const ::testing::TestParamInfo<Protocol>& info) { return info.param.name; }
