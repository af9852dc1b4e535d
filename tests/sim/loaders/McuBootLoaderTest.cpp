#include <gtest/gtest.h>

#include "Protocols.h"

class CMcuBootLoaderTest : public CLoaderTest {};

TEST_F(CMcuBootLoaderTest, ExamplePacketAcceptedAndEveryOneBitChangeRejected) {
    // A data packet at 0x4000 whose 32 words hold the fill word 00FFFFFF, byte for byte.
    Bytes example = {0x00, 0x00, 0x40, 0x00};
    for (int i = 0; i < 32; ++i) example.insert(example.end(), {0xFF, 0xFF, 0xFF, 0x00});
    example.push_back(0x20);
    ASSERT_EQ(example.size(), 133u);

    Start(kMcu);
    Send(example);
    EXPECT_EQ(unit.TakeOutput(), "A");

    // Address, data and checksum bytes (the first byte has its own rule: see the fill test).
    for (std::size_t at : {1u, 2u, 3u, 4u, 7u, 70u, 131u, 132u}) {
        for (int bit : {0, 7}) {
            Bytes changed = example;
            changed[at] ^= std::uint8_t(1u << bit);
            Send(changed);
            EXPECT_EQ(unit.TakeOutput(), "N") << "byte " << at << " bit " << bit;
        }
    }
    Send(example);
    EXPECT_EQ(unit.TakeOutput(), "A") << "the same packet again is taken again";
}

TEST_F(CMcuBootLoaderTest, CommandsBeforeAndDuringDownload) {
    unit.Enter(LoaderKind::Mcu);
    unit.Send("=;");
    EXPECT_EQ(unit.TakeOutput(), "j3");
    unit.Send("#LDM;");
    EXPECT_EQ(unit.TakeOutput(), "") << "the D inside a command is no download request";
    unit.Send(";");
    EXPECT_EQ(unit.TakeOutput(), "") << "no fill answer before the download";

    unit.Send("D");
    loop.RunFor(mcuboot::kEraseMs - 1);
    EXPECT_EQ(unit.TakeOutput(), "") << "the echo follows the erase";
    loop.RunFor(1);
    EXPECT_EQ(unit.TakeOutput(), "D");

    // At a packet boundary the loader still knows its commands; a lone fill byte answers N.
    unit.Send("=;");
    EXPECT_EQ(unit.TakeOutput(), "j3");
    unit.Send(";");
    EXPECT_EQ(unit.TakeOutput(), "N");
    unit.Send("=");  // a stray character does not swallow the packet after it
    Send(McuData(0));
    EXPECT_EQ(unit.TakeOutput(), "A");

    // A second "D" starts the download over: packet 1 now skips packet 0.
    unit.Send("D");
    loop.RunFor(mcuboot::kEraseMs);
    EXPECT_EQ(unit.TakeOutput(), "D");
    Send(McuData(1));
    EXPECT_EQ(unit.TakeOutput(), "N");
}

TEST_F(CMcuBootLoaderTest, PacketAddressRules) {
    struct Case {
        const char* what;
        std::uint32_t address;
        const char* expect;
    };
    const Case cases[] = {
        {"next packet", 0x4080, "A"},      {"the same again", 0x4080, "A"},  {"an earlier one", 0x4000, "A"},
        {"skips a packet", 0x4180, "N"},   {"not on a packet", 0x4101, "N"}, {"below the window", 0x3F80, "N"},
        {"past the window", 0x55800, "N"}, {"next packet", 0x4100, "A"},
    };
    Start(kMcu);
    Send(McuData(0));
    ASSERT_EQ(unit.TakeOutput(), "A");
    for (const Case& c : cases) {
        Send(McuPacket(c.address, PacketData(128, 9)));
        EXPECT_EQ(unit.TakeOutput(), c.expect) << c.what << " " << std::hex << c.address;
    }
}

TEST_F(CMcuBootLoaderTest, FinalPacketNeedsWholeImageSummingToZero) {
    Start(kMcu);
    // Only part of the image: the loader refuses to start it.
    Send(McuData(0));
    ASSERT_EQ(unit.TakeOutput(), "A");
    Send(McuFinal());
    EXPECT_EQ(unit.TakeOutput(), "F");

    // Every packet, but the reconciliation word was never filled in.
    Bytes window = McuFillWindow();
    window[0] = 0x01;
    Bytes stream;
    for (std::uint32_t offset = 0; offset < window.size(); offset += 128) {
        const Bytes packet =
            McuPacket(mcuboot::kLow + offset, Bytes(window.begin() + offset, window.begin() + offset + 128));
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    EXPECT_EQ(SendFrames(unit, stream, mcuboot::kPacketSize), 0u);
    Send(McuFinal());
    EXPECT_EQ(unit.TakeOutput(), "F");
    EXPECT_TRUE(unit.resets.empty());

    // The same image reconciled as the host does it is taken.
    EXPECT_EQ(McuSendImage(unit), 0u);
    Send(McuFinal());
    EXPECT_EQ(unit.TakeOutput(), "B");
    EXPECT_EQ(unit.resets, std::vector<DWORD>{mcuboot::kResetSilentMs});
}
