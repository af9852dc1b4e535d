#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Protocols.h"
#include "sim/SimDevice.h"

namespace {

std::string Fixture(const char* name) { return std::string(J3_SOURCE_DIR) + "/tests/sim/loaders/fixtures/" + name; }

}  // namespace

// The loaders inside the simulated unit, as the host meets them: entered from running firmware,
// and the firmware reporting afterwards what was loaded.
class CDeviceLoadTest : public ::testing::Test {
protected:
    CDeviceLoadTest() {
        m_device.SetHostSpeed(38400);
        m_device.SetOutput([this](std::span<const std::uint8_t> bytes) { m_heard.append(bytes.begin(), bytes.end()); });
        Ask("TT0;");  // text terminal off, so only answers come back
    }

    std::string Ask(const std::string& text, DWORD ms = 50) {
        return Ask(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ms);
    }
    std::string Ask(const Bytes& bytes, DWORD ms = 50) { return Ask(std::span<const std::uint8_t>(bytes), ms); }
    std::string Ask(std::span<const std::uint8_t> bytes, DWORD ms = 50) {
        m_heard.clear();
        m_device.Receive(bytes);
        m_loop.RunFor(ms);
        return std::exchange(m_heard, {});
    }
    unsigned SendAll(const Bytes& stream, std::size_t frameSize) {
        unsigned notAccepted = 0;
        for (std::size_t at = 0; at < stream.size(); at += frameSize) {
            notAccepted += Ask(std::span(stream).subspan(at, frameSize), 0) != "A";
        }
        return notAccepted;
    }

    CVirtualLoop m_loop;
    CMessageLoopScope m_scope{m_loop};
    CJ3Device m_device;
    std::string m_heard;
};

TEST_F(CDeviceLoadTest, McuLoadFromRunningFirmware) {
    EXPECT_EQ(Ask("#LDM;", 2000), "");
    EXPECT_EQ(m_device.State(), SimUnitState::McuBootLoader);
    EXPECT_EQ(Ask("=;"), "j3");
    EXPECT_EQ(Ask("D", mcuboot::kEraseMs), "D");
    const Bytes window = HexWindow(Fixture("j3m0136.hex"), mcuboot::kLow, mcuboot::kHigh, 0x00FFFFFF);
    EXPECT_EQ(SendAll(McuImagePackets(window), mcuboot::kPacketSize), 0u);
    EXPECT_EQ(Ask(McuFinal(), 0), "B");
    // The host waits 20 s before it looks for the unit again.
    m_loop.RunFor(20000);
    EXPECT_EQ(m_device.State(), SimUnitState::Firmware);
    EXPECT_EQ(Ask("#RVM;"), "#RVM01.37;");
}

TEST_F(CDeviceLoadTest, FpgaLoadReportsTheLoadedSlot) {
    EXPECT_EQ(Ask("#LDF;"), "D");
    const Bytes image = ReadFile(Fixture("j3f2_0150.bin"));
    for (unsigned k = 0; k * 528 < image.size(); ++k) {
        Bytes data(image.begin() + k * 528, image.begin() + std::min<std::size_t>(image.size(), (k + 1) * 528));
        data.resize(528, 0x00);
        EXPECT_EQ(Ask(FpgaBlock(k, data), 0), "A");
    }
    // Through the host's 15 s wait the unit says nothing more: leaving passthru is no restart,
    // so the text terminal stays off as the host left it.
    EXPECT_EQ(Ask(FpgaFinal(), 15000), "B");
    EXPECT_EQ(m_device.State(), SimUnitState::Firmware);
    EXPECT_EQ(Ask("#RVF02;"), "#RVF0201.51;");
    EXPECT_EQ(Ask("#RVF01;"), "#RVF0101.02;");
}

TEST_F(CDeviceLoadTest, SvgaLoadThenResetReportsTheNewRevision) {
    EXPECT_EQ(Ask("#LDS;"), "V3");
    EXPECT_EQ(Ask("U"), "V3");
    EXPECT_EQ(Ask("="), "V3");
    EXPECT_EQ(Ask("E", svgaboot::kEraseMs), "A");
    EXPECT_EQ(Ask("D"), "D");
    const Bytes window = HexWindow(Fixture("j3s0220.hex"), svgaboot::kLow, svgaboot::kHigh, 0xFFFFFFFF);
    for (std::uint32_t offset = 0; offset < 0x600; offset += 512) {
        const Bytes block =
            SvgaBlock(svgaboot::kLow + offset, Bytes(window.begin() + offset, window.begin() + offset + 512));
        EXPECT_EQ(Ask(std::span(block), 0), "A");
    }
    EXPECT_EQ(Ask(SvgaFinal(), 0), "B");
    m_loop.RunFor(15000);
    EXPECT_EQ(m_device.State(), SimUnitState::Firmware);
    Ask("#RST;", 20000);  // the host's wait for the reset
    EXPECT_EQ(m_device.State(), SimUnitState::Firmware);
    Ask("TT0;");
    EXPECT_EQ(Ask("#RVS;"), "#RVS02.21;");
}
