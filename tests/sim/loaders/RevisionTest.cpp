/*
 * Checks how revision and slot markers are found in loaded content and what the unit reports after
 * a load. The first tests call the marker search directly on short texts. The later ones send
 * fixture files through the fake unit as a host would, end with the final frame and compare
 * `unit.revisions` with the content. A revision is held as one number, so 01.37 becomes 137.
 */
#include <gtest/gtest.h>

#include "Protocols.h"
#include "sim/LoaderSupport.h"

namespace {

std::string Fixture(const char* name) { return std::string(J3_SOURCE_DIR) + "/tests/sim/loaders/fixtures/" + name; }

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

TEST(RevisionMarker, ReadsTheFirstWellFormedMarker) {
    struct Case {
        const char* bytes;
        int expect;  // -1: none
    };
    // A marker needs two digits, a dot and two digits after an upper-case J3REV=. A malformed one
    // is passed over and the search goes on: in the third case 1.37 lacks a digit, so 02.00 gives
    // 200.
    const Case cases[] = {
        {"J3REV=01.37", 137},
        {"xxJ3REV=99.99", 9999},
        {"J3REV=1.37 J3REV=02.00", 200},
        {"J3REV=01.3x then J3REV=00.05", 5},
        {"J3REV=01.3", -1},
        {"J3REV=0137", -1},
        {"j3rev=01.37", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        const auto found = simload::FindRevisionMarker(AsBytes(c.bytes));
        EXPECT_EQ(found ? int(*found) : -1, c.expect) << '"' << c.bytes << '"';
    }
}

TEST(SlotMarker, NamesSlotsZeroToFour) {
    struct Case {
        const char* bytes;
        int expect;
    };
    // Slot 0 is a real result and has to stay distinct from "none", which is why -1 marks a
    // missing marker. An out-of-range 9 does not stop the search from reaching the 3 behind it.
    const Case cases[] = {
        {"J3SLOT=0", 0}, {"..J3SLOT=4..", 4}, {"J3SLOT=5", -1}, {"J3SLOT=9 J3SLOT=3", 3}, {"J3SLOT=", -1},
    };
    for (const Case& c : cases) {
        const auto found = simload::FindSlotMarker(AsBytes(c.bytes));
        EXPECT_EQ(found ? int(*found) : -1, c.expect) << '"' << c.bytes << '"';
    }
}

// Whole loads of files named for one revision whose content carries another: the unit reports
// what it was given, so a verification against the file name fails as it must.
class CWholeLoadTest : public CLoaderTest {};

TEST_F(CWholeLoadTest, McuHexFileThroughItsAddressWindow) {
    // The fill word is stored low byte first, giving FF FF FF 00 as in `McuFillWindow`.
    Bytes window = HexWindow(Fixture("j3m0136.hex"), mcuboot::kLow, mcuboot::kHigh, 0x00FFFFFF);
    Start(kMcu);
    // `McuImagePackets` fills in the word at offset 0 if it is zero; an image whose words do not
    // sum to zero would get "F" for the final packet.
    EXPECT_EQ(SendFrames(unit, McuImagePackets(window), mcuboot::kPacketSize), 0u);
    Send(McuFinal());
    EXPECT_EQ(unit.TakeOutput(), "B");
    EXPECT_EQ(unit.revisions.mcu, 137) << "the content's revision, not the name's 01.36";
    EXPECT_EQ(unit.resets, std::vector<DWORD>{mcuboot::kResetSilentMs});
}

TEST_F(CWholeLoadTest, SvgaHexFileUpToItsUsedEnd) {
    // Gaps read as FF here, unlike the MCU window, so unused blocks can be told from used ones.
    const Bytes window = HexWindow(Fixture("j3s0220.hex"), svgaboot::kLow, svgaboot::kHigh, 0xFFFFFFFF);
    Start(kSvga);
    // The host sends whole blocks up to the last one holding anything but FF: three here.
    Bytes stream;
    // 0x600 is 3 * 512, so the offsets are 0, 0x200 and 0x400.
    for (std::uint32_t offset = 0; offset < 0x600; offset += 512) {
        const Bytes block =
            SvgaBlock(svgaboot::kLow + offset, Bytes(window.begin() + offset, window.begin() + offset + 512));
        stream.insert(stream.end(), block.begin(), block.end());
    }
    EXPECT_EQ(SendFrames(unit, stream, svgaboot::kBlockSize), 0u);
    Send(SvgaFinal());
    EXPECT_EQ(unit.TakeOutput(), "B");
    EXPECT_EQ(unit.revisions.svga, 221) << "the content's revision, not the name's 02.20";
    EXPECT_EQ(unit.passthruEnds, std::vector<DWORD>{svgaboot::kPassthruEndMs});
}

TEST_F(CWholeLoadTest, FpgaImageLoadsTheSlotItNames) {
    const Bytes image = ReadFile(Fixture("j3f2_0150.bin"));
    // The size matters below: 1000 bytes make one full block of 528 and a second with 472.
    ASSERT_EQ(image.size(), 1000u);
    const SimRevisions before = unit.revisions;
    Start(kFpga);
    for (unsigned k = 0; k * 528 < image.size(); ++k) {
        // The end is capped at the image size, since the second block would otherwise read up to
        // byte 1056.
        Bytes data(image.begin() + k * 528, image.begin() + std::min<std::size_t>(image.size(), (k + 1) * 528));
        // Pads the last block with 56 zero bytes, because the loader counts bytes and waits for a
        // full frame.
        data.resize(528, 0x00);
        Send(FpgaBlock(k, data));
        EXPECT_EQ(unit.TakeOutput(), "A");
    }
    Send(FpgaFinal());
    EXPECT_EQ(unit.TakeOutput(), "B");
    // The marker starts in one block and ends in the next, so searching each block alone would
    // miss it.
    EXPECT_EQ(unit.revisions.fpga[2], 151) << "marker across the block boundary, not the name's 01.50";
    for (int slot : {0, 1, 3, 4}) EXPECT_EQ(unit.revisions.fpga[slot], before.fpga[slot]);
    EXPECT_EQ(unit.passthruEnds, std::vector<DWORD>{fpgaload::kPassthruEndMs});
}

// The generated data lies between 0x40 and 0x7E, which excludes digits, "." and "=", so it cannot
// form a marker by chance. The FPGA header names a slot but no revision.
TEST_P(CProtocolTest, LoadWithoutRevisionMarkerKeepsTheRevision) {
    const Protocol& p = GetParam();
    const SimRevisions before = unit.revisions;
    Start(p);
    ASSERT_EQ(p.sendImage(unit), 0u);
    Send(p.finalFrame());
    ASSERT_EQ(unit.TakeOutput(), "B");
    EXPECT_EQ(unit.revisions.mcu, before.mcu);
    EXPECT_EQ(unit.revisions.svga, before.svga);
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(unit.revisions.fpga[slot], before.fpga[slot]);
}
