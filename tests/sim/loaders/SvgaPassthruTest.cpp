/*
 * Checks what is particular to the SVGA loader: the order of its boot block commands, the byte
 * order and sequence of block addresses, and a final block with no data before it. The flash has
 * to be unlocked with "=" and then erased with "E" before "D" opens the download.
 */
#include <gtest/gtest.h>

#include "Protocols.h"

class CSvgaPassthruTest : public CLoaderTest {};

TEST_F(CSvgaPassthruTest, BootBlockCommandsInOrder) {
    unit.Enter(LoaderKind::Svga);
    unit.Send("U");
    EXPECT_EQ(unit.TakeOutput(), "V3");
    unit.Send("D");
    EXPECT_EQ(unit.TakeOutput(), "") << "no download before the flash is erased";
    unit.Send("E");
    EXPECT_EQ(unit.TakeOutput(), "N") << "no erase while the flash is locked";
    unit.Send("=");
    EXPECT_EQ(unit.TakeOutput(), "V3");

    unit.Send("E");
    loop.RunFor(svgaboot::kEraseMs - 1);
    unit.Send("U");
    EXPECT_EQ(unit.TakeOutput(), "") << "nothing is heard while the flash erases";
    loop.RunFor(1);
    // Only "A" comes out: the "U" sent during the erase was dropped, not queued, or "V3" would
    // follow.
    EXPECT_EQ(unit.TakeOutput(), "A");

    unit.Send("D");
    EXPECT_EQ(unit.TakeOutput(), "D");
}

TEST_F(CSvgaPassthruTest, BlocksCarryTheirAddressLowByteFirst) {
    Start(kSvga);
    const Bytes data = PacketData(512, 0);
    Send(SvgaBlock(svgaboot::kLow, data));
    EXPECT_EQ(unit.TakeOutput(), "A");

    // The same address written most significant byte first is no address in the window.
    Bytes highFirst = {0x1D, 0x00, 0x02, 0x00};
    highFirst.insert(highFirst.end(), data.begin(), data.end());
    Send(WithChecksum(highFirst));
    EXPECT_EQ(unit.TakeOutput(), "N");

    struct Case {
        std::uint32_t address;
        const char* expect;
    };
    // After +0x200 the next block is +0x400, so +0x600 skips one, +0x300 is not on a 512-byte step
    // and `kHigh` is past the window. The last case shows that refusals leave the expected address
    // where it was.
    for (const Case& c :
         {Case{svgaboot::kLow + 0x200, "A"}, Case{svgaboot::kLow + 0x600, "N"}, Case{svgaboot::kLow + 0x300, "N"},
          Case{svgaboot::kHigh, "N"}, Case{svgaboot::kLow + 0x400, "A"}}) {
        Send(SvgaBlock(c.address, data));
        EXPECT_EQ(unit.TakeOutput(), c.expect) << std::hex << c.address;
    }
}

TEST_F(CSvgaPassthruTest, FinalBlockWithoutAnyDataIsAnsweredF) {
    Start(kSvga);
    Send(SvgaFinal());
    EXPECT_EQ(unit.TakeOutput(), "F");
    EXPECT_EQ(unit.revisions.svga, SimRevisions{}.svga);
}
