#include <gtest/gtest.h>

#include <string>

#include "frontend/TransferMeter.h"
#include "model/Model.h"

namespace {

// An MCU load as its loader reports it: range 0x5180 units of 16 bytes, position 0 at the start,
// 0 again as the first packet goes out, then 8 units a packet up to the range at the final one.
CTransferMeter McuLoadAt(DWORD msPerPacket, DWORD handshakeMs, DWORD packets) {
    CTransferMeter meter(LoaderBlockBytes(CModel::LOADER_MCU));
    meter.OnRange(0x5180);
    meter.OnPosition(0, 1000);
    DWORD tick = 1000 + handshakeMs;
    for (DWORD k = 0; k <= packets; ++k, tick += msPerPacket) meter.OnPosition(k * 8, tick);
    return meter;
}

TEST(TransferMeterTest, WholeMcuLoadCountsEveryPacketAndTheFinalOne) {
    // 2608 data packets and the final one, 35 ms apart; the 4 s handshake does not count.
    const CTransferMeter meter = McuLoadAt(35, 4000, 2608);
    EXPECT_EQ(meter.Bytes(), 333824u);
    EXPECT_EQ(meter.Blocks(), 2609u);
    EXPECT_EQ(meter.ElapsedMs(), 2608u * 35);
    EXPECT_EQ(meter.SummaryText(), "2609 blocks in 91 s, 3.7 kB/s");
    EXPECT_EQ(meter.SecondsLeft(), 0u);
    EXPECT_EQ(meter.RateText(), "3.7 kB/s, 29 blocks/s");
}

TEST(TransferMeterTest, MidLoadRateAndTimeLeft) {
    // A quarter of the way: 652 packets in 652 * 35 ms; 1956 packets to go take 68.5 s more.
    const CTransferMeter meter = McuLoadAt(35, 4000, 652);
    EXPECT_EQ(meter.Blocks(), 652u);
    ASSERT_TRUE(meter.BytesPerSecond());
    EXPECT_NEAR(*meter.BytesPerSecond(), 128 * 1000.0 / 35, 0.01);
    EXPECT_EQ(meter.SecondsLeft(), 69u);
    EXPECT_EQ(meter.RateText(), "3.7 kB/s, 29 blocks/s, 1 min 09 s left");
}

TEST(TransferMeterTest, NothingToShowBeforeDataMovedAndAfterARestart) {
    CTransferMeter meter(LoaderBlockBytes(CModel::LOADER_SVGA));
    meter.OnRange(64);
    EXPECT_EQ(meter.RateText(), "");
    EXPECT_EQ(meter.SummaryText(), "");
    meter.OnPosition(0, 500);
    EXPECT_EQ(meter.RateText(), "");
    meter.OnPosition(32, 8500);  // one 512-byte block in 8 s: slow blocks show a decimal
    EXPECT_EQ(meter.RateText(), "0.1 kB/s, 0.1 blocks/s, 8 s left");
    // A new start (position back to 0) times afresh.
    meter.OnPosition(0, 20000);
    EXPECT_EQ(meter.Blocks(), 0u);
    EXPECT_EQ(meter.RateText(), "");
    meter.OnPosition(64, 22000);
    EXPECT_EQ(meter.SummaryText(), "3 blocks in 2 s, 0.5 kB/s");
    // Blocks that moved in no measurable time are counted without a rate.
    CTransferMeter instant(LoaderBlockBytes(CModel::LOADER_FPGA));
    instant.OnRange(33);
    instant.OnPosition(0, 100);
    instant.OnPosition(33, 100);
    EXPECT_EQ(instant.SummaryText(), "2 blocks in 0 s");
    EXPECT_EQ(instant.RateText(), "");
}

TEST(TransferMeterTest, BlockSizesAndDurations) {
    EXPECT_EQ(LoaderBlockBytes(CModel::LOADER_MCU), 128u);
    EXPECT_EQ(LoaderBlockBytes(CModel::LOADER_SVGA), 512u);
    EXPECT_EQ(LoaderBlockBytes(CModel::LOADER_FPGA), 528u);
    EXPECT_EQ(LoaderBlockBytes(2), 0u);
    const struct {
        DWORD seconds;
        const char* text;
    } durations[] = {{0, "0 s"},           {59, "59 s"},        {60, "1 min 00 s"}, {3599, "59 min 59 s"},
                     {3600, "1 h 00 min"}, {7322, "2 h 02 min"}};
    for (const auto& d : durations) EXPECT_EQ(FormatDuration(d.seconds), d.text) << d.seconds;
}

}  // namespace
