/*
 * Feeds load blocks to a fake unit and checks the one-letter answers: A takes a block, N refuses
 * it, B ends a successful load and F a load whose image names no slot. A block is a two-byte
 * number, 528 data bytes and a checksum, and the load mode has to be entered before any is sent.
 * TakeOutput empties the output, so a check sees only the answers since the previous one. The last
 * test applies the same idle limit to the SVGA passthru.
 */
#include <gtest/gtest.h>

#include "Protocols.h"

class CFpgaLoadTest : public CLoaderTest {};

TEST_F(CFpgaLoadTest, BlockNumberIsSentLowByteFirstAndMustNotSkip) {
    Start(kFpga);
    Send(FpgaData(0));
    Send(FpgaData(1));
    ASSERT_EQ(unit.TakeOutput(), "AA");

    // Block 2 written high byte first reads as block 0x0200, which skips blocks.
    Bytes highFirst = {0x00, 0x02};
    const Bytes data = PacketData(528, 2);
    highFirst.insert(highFirst.end(), data.begin(), data.end());
    // The checksum is computed over the swapped bytes, so only the block number can be the reason
    // for the refusal.
    Send(WithChecksum(highFirst));
    EXPECT_EQ(unit.TakeOutput(), "N");
    Send(FpgaBlock(2, data));
    EXPECT_EQ(unit.TakeOutput(), "A");

    Send(FpgaBlock(1, data));
    EXPECT_EQ(unit.TakeOutput(), "A") << "a block sent again (its answer lost) is taken again";
    // Blocks 0 to 2 have been taken, so 4 leaves out 3, whether or not the repeat of block 1 moved
    // the expected number back.
    Send(FpgaBlock(4, data));
    EXPECT_EQ(unit.TakeOutput(), "N");
}

TEST_F(CFpgaLoadTest, BlocksPastTheFirst256AreNumberedInTwoBytes) {
    Start(kFpga);
    Bytes stream;
    // Numbers 0 to 257: block 256 is sent as 00 01 and block 257 as 01 01, so the high byte is in
    // use and the low byte starts over.
    for (unsigned k = 0; k < 258; ++k) {
        const Bytes block = FpgaData(k);
        stream.insert(stream.end(), block.begin(), block.end());
    }
    EXPECT_EQ(SendFrames(unit, stream, fpgaload::kBlockSize), 0u);
    Send(FpgaFinal());
    EXPECT_EQ(unit.TakeOutput(), "B");
}

TEST_F(CFpgaLoadTest, ImageThatNamesNoSlotIsAnsweredF) {
    // No marker, a slot one past the last (0 to 4), and a slot that is not a digit.
    for (const char* header : {"no marker at all", "J3SLOT=5", "J3SLOT=x J3REV=01.10"}) {
        SCOPED_TRACE(header);
        const SimRevisions before = unit.revisions;
        unit.passthruEnds.clear();
        unit.Enter(LoaderKind::Fpga);
        Send(FpgaBlock(0, DataWith(528, header)));
        // The block itself is accepted; the slot is judged only when the final block arrives.
        ASSERT_EQ(unit.TakeOutput(), "A");
        Send(FpgaFinal());
        EXPECT_EQ(unit.TakeOutput(), "F");
        // A failed load ends the passthru as well, so the next header has to enter the mode again.
        EXPECT_EQ(unit.passthruEnds, std::vector<DWORD>{fpgaload::kPassthruEndMs});
        for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(unit.revisions.fpga[slot], before.fpga[slot]);
    }
}

TEST_F(CFpgaLoadTest, FinalBlockWithOtherContentIsNoFinalBlock) {
    Start(kFpga);
    Send(FpgaData(0));
    ASSERT_EQ(unit.TakeOutput(), "A");
    Bytes notFinal = {0xFF, 0xFF};
    notFinal.insert(notFinal.end(), 528, 0x00);
    // Block number 0xFFFF alone does not end a load. The two number bytes come first, so index 100
    // is data byte 98, and one changed byte there is enough for a refusal.
    notFinal[100] = 0x01;
    Send(WithChecksum(notFinal));
    EXPECT_EQ(unit.TakeOutput(), "N");
    EXPECT_TRUE(unit.InMode());
}

// A host that went away leaves the passthru running only so long; progress keeps it open.
TEST_F(CFpgaLoadTest, PassthruGivesUpWithoutProgress) {
    for (const Protocol* p : {&kFpga, &kSvga}) {
        SCOPED_TRACE(p->name);
        unit.passthruEnds.clear();
        Start(*p);
        // Half the limit is used up before the accepted frame. With the 5/6 that follow, more than
        // one whole limit passes, so the mode survives only because that frame restarted the
        // count.
        loop.RunFor(fpgaload::kIdleLimitMs / 2);
        Send(p->dataFrame(0));
        EXPECT_EQ(unit.TakeOutput(), "A");
        // Fill polls and rejected frames are no progress.
        for (int i = 0; i < 5; ++i) {
            loop.RunFor(fpgaload::kIdleLimitMs / 6);
            Bytes bad = p->dataFrame(1);
            // Flipping a bit of the last byte spoils the frame's checksum, so it is rejected.
            bad.back() ^= 0x01;
            Send(bad);
        }
        EXPECT_TRUE(unit.InMode());
        EXPECT_TRUE(unit.passthruEnds.empty());
        // The last sixth and one millisecond more take the time since the accepted frame just past
        // the limit.
        loop.RunFor(fpgaload::kIdleLimitMs / 6 + 1);
        EXPECT_FALSE(unit.InMode());
        // Giving up ends the passthru with no silent time and without a reset, so the firmware is
        // not restarted.
        EXPECT_EQ(unit.passthruEnds, std::vector<DWORD>{0});
        EXPECT_TRUE(unit.resets.empty());
    }
}
