/*
 * These tests run the FPGA loader state machine through complete loads and check what goes out on
 * the link, what the dialog and status log show, and which revision the model ends up with. A good
 * run sends a load command, numbered data blocks and a closing block, then asks for the slot's
 * revision. A shared base fixture creates the loader, runs it to its end and sorts the recorded
 * writes. One derived fixture puts a simulated unit behind the link, the other a scripted one
 * whose answers and silences each test can replace. Both leave their traffic in the same tapped
 * record, so the checks read alike.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machines/FpgaLoaderStateMachine.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/DialogStandIn.h"
#include "support/FirmwareFolderFixture.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/ErrorText.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

// Size alone tells a block from a text command: a block is 2 number bytes, 528 data bytes and 1
// checksum byte, 531 in all, while the commands are a few characters long.
bool IsBlock(const std::string& w) { return w.size() == FPGA_BLOCK_SIZE; }
// The number is stored low byte first, so FE FF reads as 0xFFFE, 65534. The casts to unsigned char
// keep bytes from 0x80 up from turning negative where char is signed. The string must hold at
// least two bytes, which IsBlock ensures for the callers here.
unsigned BlockNumber(const std::string& w) {
    return static_cast<unsigned char>(w[0]) | static_cast<unsigned>(static_cast<unsigned char>(w[1])) << 8;
}
// 0xFFFF is reserved as the number of the closing block, which leaves 0 to 65534 for data.
bool IsLastBlock(const std::string& w) { return IsBlock(w) && BlockNumber(w) == 0xFFFF; }
bool IsDataBlock(const std::string& w) { return IsBlock(w) && !IsLastBlock(w); }
// A valid block sums to 0 modulo 256, because its last byte is chosen to cancel the rest. For
// block 0 holding the single byte 0x03, the checksum is 0xFD.
unsigned ByteSum(const std::string& w) {
    unsigned sum = 0;
    for (unsigned char c : w) sum += c;
    return sum % 256;
}

// The checksum follows from the number bytes alone: 0xFF + 0xFF + 0x02 is 512, which is 0 modulo
// 256.
const std::string kLastBlock = std::string("\xFF\xFF") + std::string(528, '\0') + "\x02";

// The image bytes: the unit's markers in front, then a pattern so misplaced bytes show.
std::string Image(const std::string& markers, size_t size) {
    std::string bytes = markers;
    // The step of 7 walks through all 256 byte values before repeating. As 528 is 16 more than two
    // such cycles, neighbouring blocks start 16 steps apart and differ, so a swapped or repeated
    // neighbour is noticed.
    for (size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
    // This matters only when the markers are longer than the requested size; they are then cut to
    // fit.
    bytes.resize(size);
    return bytes;
}

using CFirmwareFolder = CFirmwareFolderFixture;

// Holds what both kinds of load test share. A derived fixture has to see to it that tap is set and
// the port is open before a load starts, since the helpers below read tap without checking it.
class FpgaLoaderTestBase : public ::testing::Test {
protected:
    // The file name is registered for the slot first, because the factory gets only the model and
    // the slot number. The result is null if the factory delivers some other kind of machine.
    CFpgaLoaderStateMachine* MakeLoader(int slot, const std::string& path) {
        f.model->FpgaFirmwareFiles.Set(slot, MakeRevisionedFileName(path));
        loader = dynamic_cast<CFpgaLoaderStateMachine*>(CreateFpgaLoaderMachine(*f.model, slot));
        return loader;
    }
    // Covers the whole run for files that Start accepts. A file refused inside Start needs
    // MakeLoader and a direct call instead, because Start is expected to succeed here.
    DWORD Load(int slot, const std::string& path) {
        if (!MakeLoader(slot, path)) {
            ADD_FAILURE() << "no loader";
            return 0;
        }
        // Taken just before Start, so that StatusSinceStart leaves out lines from connecting or
        // from earlier runs.
        firstStatus = f.frame.status.size();
        EXPECT_TRUE(loader->Start(dialog.GetHwnd()));
        return RunToEnd();
    }
    // Expects exactly one result in the dialog, so a test that runs several loads must clear
    // dialog.results before each further one. If no result arrived it returns 0xFFFFFFFF, which
    // cannot be mistaken for success.
    DWORD RunToEnd() {
        EXPECT_TRUE(f.loop.RunUntil([&] { return loader->IsFinished() != FALSE; }, 36000000));
        EXPECT_EQ(dialog.results.size(), 1u);
        return dialog.results.empty() ? 0xFFFFFFFF : dialog.results.back();
    }
    std::vector<std::string> StatusSinceStart() const {
        return {f.frame.status.begin() + static_cast<long>(firstStatus), f.frame.status.end()};
    }
    // The pointers lead into tap->writes and keep the order of sending. Fetch them again after the
    // record is cleared or the connection is replaced.
    std::vector<const CTappedLinkFactory::Written*> Writes(bool (*which)(const std::string&)) const {
        std::vector<const CTappedLinkFactory::Written*> out;
        for (const auto& w : tap->writes)
            if (which(w.bytes)) out.push_back(&w);
        return out;
    }
    // What went out, blocks as "B<number>" and the last block as "L", text as written.
    std::vector<std::string> Sequence() const {
        std::vector<std::string> out;
        for (const auto& w : tap->writes)
            out.push_back(IsLastBlock(w.bytes) ? "L"
                          : IsBlock(w.bytes)   ? "B" + std::to_string(BlockNumber(w.bytes))
                                               : w.bytes);
        return out;
    }
    const CTappedLinkFactory::Written* FirstWrite(const std::string& bytes) const {
        for (const auto& w : tap->writes)
            if (w.bytes == bytes) return &w;
        return nullptr;
    }

    // Declaration order counts: the dialog is built from f.model, so f has to come first, and it
    // is also destroyed after the dialog.
    CModelFixture f;
    CDialogStandIn dialog{*f.model};
    CFirmwareFolder folder;
    std::unique_ptr<CTappedLinkFactory> tap;
    CFpgaLoaderStateMachine* loader = nullptr;
    size_t firstStatus = 0;
};

// The loader against the simulated unit, after the contact machine found it.
class FpgaSimLoadTest : public FpgaLoaderTestBase {
protected:
    // The check on slot 2 proves that the contact machine has read the revisions, and fixes 01.03
    // as the starting value that later tests compare with. The faults string is handed to the
    // simulated unit.
    void Connect(const std::string& faults = "") {
        sim.Connect({}, {}, faults);
        ASSERT_EQ(f.model->FpgaRevisions.Get(2), 103);
    }

    CSimUnitConnection sim{f, tap};
    // A reference to the connection's own pointer, so it shows the current device even after a
    // test connects again.
    std::unique_ptr<CJ3Device>& device = sim.device;
};

TEST_F(FpgaSimLoadTest, WholeImageGoesOutUnchangedAndTheSlotsNewRevisionIsReadBack) {
    Connect();
    // Three full blocks and a rest of 100 bytes, 1684 in all, so the fourth block needs 428 zeros
    // of padding.
    const size_t size = 3 * 528 + 100;
    const std::string image = Image("J3SLOT=2 J3REV=01.51 ", size);
    const std::string path = folder.Write("j3f2_0151.bin", image);
    ASSERT_TRUE(MakeLoader(2, path));
    EXPECT_EQ(loader->GetName(), "FPGA 2");
    EXPECT_EQ(loader->GetFileName(), path);
    firstStatus = f.frame.status.size();
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));

    // A second Start while it runs changes nothing.
    ASSERT_TRUE(f.loop.RunUntil([&] { return !Writes(IsDataBlock).empty(); }, 60000));
    // The slot is marked as loading by the time the first data block is out. A run that fails
    // later leaves this mark, as other tests check.
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), REVISION_LOADING);
    const size_t writesBefore = tap->writes.size();
    EXPECT_FALSE(loader->Start(dialog.GetHwnd()));
    EXPECT_EQ(tap->writes.size(), writesBefore);
    EXPECT_EQ(dialog.ranges.size(), 1u);

    EXPECT_EQ(RunToEnd(), 0u);
    const std::vector<std::string> expected = {"#LDF;", "B0", "B1", "B2", "B3", "L", "#RVF02;"};
    EXPECT_EQ(Sequence(), expected);

    const auto blocks = Writes(IsDataBlock);
    ASSERT_EQ(blocks.size(), 4u);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const std::string& b = blocks[k]->bytes;
        std::string data = image.substr(k * 528, 528);
        // Only the last piece is shorter than 528 bytes; for the others this changes nothing.
        data.resize(528, '\0');
        EXPECT_EQ(b.substr(2, 528), data) << k;
        EXPECT_EQ(ByteSum(b), 0u) << k;
    }
    EXPECT_EQ(Writes(IsLastBlock)[0]->bytes, kLastBlock);

    // 15 s left alone after the last block, then the question, and 5 s more to the end.
    const auto* question = FirstWrite("#RVF02;");
    ASSERT_NE(question, nullptr);
    EXPECT_GE(question->tick - Writes(IsLastBlock)[0]->tick, 15000u);
    EXPECT_GE(GetTickCount() - question->tick, 5000u);

    EXPECT_EQ(f.model->FpgaRevisions.Get(2), 151);
    EXPECT_EQ(f.model->FpgaRevisions.Get(1), 102);
    EXPECT_EQ(loader->GetTotalRetries(), 0u);
    const std::vector<std::string> status = StatusSinceStart();
    const std::vector<std::string> lines = {
        "Sending firmware file " + path + " to FPGA 2",
        "Waiting 15 seconds for J3 to leave passthru",
        "Waiting 5 seconds after FPGA load",
    };
    EXPECT_EQ(status, lines);
    EXPECT_EQ(dialog.log, status);

    // Progress in 16-byte units, up to the end of the file.
    EXPECT_EQ(dialog.ranges, std::vector<DWORD>{size / 16});
    // Each accepted full block moves the bar by 528 / 16 = 33. The fourth would reach 132, but the
    // position stops at the file's end, 1684 / 16 = 105.
    const std::vector<DWORD> positions = {0, 0, 33, 66, 99, size / 16};
    EXPECT_EQ(dialog.positions, positions);

    const size_t before = f.frame.status.size();
    // With FALSE a matching revision adds no status line; with TRUE the same comparison is
    // reported as well.
    EXPECT_EQ(loader->VerifyRevision(FALSE), 0u);
    EXPECT_EQ(f.frame.status.size(), before);
    EXPECT_EQ(loader->VerifyRevision(TRUE), 0u);
    EXPECT_EQ(f.frame.status.back(), "Loaded FPGA 2 firmware revision 01.51\r\nJ3 responded with revision 01.51");
}

// The file is not interpreted: an image that lies in its name about its revision, or that
// belongs to another slot, is sent as it is, and only the read-back shows it.
TEST_F(FpgaSimLoadTest, ImageThatLiesAboutItsRevisionOrSlotFailsVerification) {
    // The expected revision comes from the file name, 0151 giving 01.51, while the unit takes slot
    // and revision from the markers. In the second case slot 3 receives the image, so slot 2 still
    // answers 01.03.
    struct Case {
        const char* markers;
        const char* name;
        WORD slot2, slot3;
        const char* line;
    } cases[] = {
        {"J3SLOT=2 J3REV=01.52", "j3f2_0151.bin", 152, 104,
         "Loaded FPGA 2 firmware revision 01.51\r\nJ3 responded with revision 01.52"},
        {"J3SLOT=3 J3REV=01.51", "j3f2_0151.bin", 103, 151,
         "Loaded FPGA 2 firmware revision 01.51\r\nJ3 responded with revision 01.03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markers);
        Connect();
        dialog.results.clear();
        EXPECT_EQ(Load(2, folder.Write(c.name, Image(c.markers, 600))), 0u);
        EXPECT_EQ(device->Revisions().fpga[2], c.slot2);
        EXPECT_EQ(device->Revisions().fpga[3], c.slot3);
        EXPECT_EQ(f.model->FpgaRevisions.Get(2), c.slot2);
        // A mismatch is reported whichever way the flag is set, with exactly one line per call.
        for (BOOL alwaysReport : {FALSE, TRUE}) {
            const size_t before = f.frame.status.size();
            EXPECT_EQ(loader->VerifyRevision(alwaysReport), J3_E_REVISION_VERIFY_FAILED);
            ASSERT_EQ(f.frame.status.size(), before + 1);
            EXPECT_EQ(f.frame.status.back(), c.line);
        }
        sim.Detach();
    }
}

TEST_F(FpgaSimLoadTest, RejectedBlockIsSentAgainAtOnceUntilTheRetryLimit) {
    // Each rejection adds one to the block's retry count. Three rejections are followed by a
    // fourth, accepted send; the tenth rejection reaches the limit, so there is no eleventh send.
    // Address 0x210 is 528, the file offset of block 1.
    struct Case {
        const char* faults;
        DWORD result;
        int block1Sends;
        const char* lastLine;
        unsigned total;
    } cases[] = {
        {"reject=1x3", 0, 4, "Waiting 5 seconds after FPGA load", 3},
        {"reject=1x50", J3_E_RETRY_LIMIT, 10, "Send FPGA 2 firmware failed at load address 0x00000210", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Connect(c.faults);
        dialog.results.clear();
        EXPECT_EQ(Load(2, folder.Write("j3f2_0151.bin", Image("J3SLOT=2 J3REV=01.51 ", 4 * 528))), c.result);
        // Each resend repeats the same bytes straight after the rejection, with no fill.
        const auto blocks = Writes(IsDataBlock);
        std::vector<std::string> block1;
        for (const auto* w : blocks)
            if (BlockNumber(w->bytes) == 1) block1.push_back(w->bytes);
        ASSERT_EQ(block1.size(), static_cast<size_t>(c.block1Sends));
        EXPECT_TRUE(std::all_of(block1.begin(), block1.end(), [&](const std::string& b) { return b == block1[0]; }));
        // Fill characters are for a unit that stays silent. A rejection is an answer, so none may
        // appear here.
        EXPECT_EQ(tap->Count(";"), 0);
        const std::vector<std::string> status = StatusSinceStart();
        EXPECT_EQ(status.back(), c.lastLine);
        EXPECT_EQ(loader->GetTotalRetries(), c.total);
        EXPECT_EQ(loader->GetHighestRetries(), c.total);
        if (c.result == 0) {
            EXPECT_NE(std::find(status.begin(), status.end(), "Retry 3 successful at address 0x00000210"),
                      status.end());
            EXPECT_EQ(f.model->FpgaRevisions.Get(2), 151);
        } else {
            EXPECT_TRUE(Writes(IsLastBlock).empty());
            EXPECT_EQ(f.model->FpgaRevisions.Get(2), REVISION_LOADING);
        }
        sim.Detach();
    }
}

// The retry statistics belong to one run: a loader started again counts from nothing.
TEST_F(FpgaSimLoadTest, SecondRunOfTheSameLoaderCountsOnlyItsOwnRetries) {
    Connect("reject=1x3");
    const std::string path = folder.Write("j3f2_0151.bin", Image("J3SLOT=2 J3REV=01.51 ", 4 * 528));
    EXPECT_EQ(Load(2, path), 0u);
    ASSERT_EQ(loader->GetTotalRetries(), 3u);
    // The unit's fault plan counts the blocks of each load: it rejects block 1 three times again.
    dialog.results.clear();
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    EXPECT_EQ(RunToEnd(), 0u);
    EXPECT_EQ(loader->GetTotalRetries(), 3u);
    EXPECT_EQ(loader->GetHighestRetries(), 3u);
}

// A block that lost a byte is completed by the fill characters; the unit then rejects it and
// gets it again.
TEST_F(FpgaSimLoadTest, BlockThatLostAByteIsCompletedByFillAndSentAgain) {
    Connect("drop-byte=1.100");
    EXPECT_EQ(Load(2, folder.Write("j3f2_0151.bin", Image("J3SLOT=2 J3REV=01.51 ", 3 * 528))), 0u);
    // Block 1 arrives one byte short, so the unit keeps waiting. After 10 seconds of silence one
    // fill character completes it, the checksum fails, and the block is sent again. Silence and
    // rejection count as one retry each, hence the total of 2.
    const std::vector<std::string> expected = {"#LDF;", "B0", "B1", ";", "B1", "B2", "L", "#RVF02;"};
    EXPECT_EQ(Sequence(), expected);
    const auto blocks = Writes(IsDataBlock);
    EXPECT_GE(tap->writes[3].tick - blocks[1]->tick, 10000u);
    const std::vector<std::string> status = StatusSinceStart();
    EXPECT_NE(std::find(status.begin(), status.end(), "Retry 2 successful at address 0x00000210, 1 fill bytes"),
              status.end());
    EXPECT_EQ(loader->GetTotalRetries(), 2u);
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), 151);
}

// An image that names no slot is refused by the unit at the last block.
TEST_F(FpgaSimLoadTest, LastBlockAnsweredFEndsTheRunWithTheSlotLeftLoading) {
    Connect();
    EXPECT_EQ(Load(2, folder.Write("j3f2_0151.bin", "x")), J3_E_FINAL_PACKET_FAILURE);
    const std::vector<std::string> expected = {"#LDF;", "B0", "L"};
    EXPECT_EQ(Sequence(), expected);
    // The explicit length 3 is needed because the literal starts with zero bytes, which would
    // otherwise end it at once. The checksum is 0x88, as 'x' is 0x78 and the two add up to 0x100.
    const std::string block0 = std::string("\0\0x", 3) + std::string(527, '\0') + "\x88";
    EXPECT_EQ(Writes(IsDataBlock)[0]->bytes, block0);
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), REVISION_LOADING);
    const std::vector<std::string> status = StatusSinceStart();
    EXPECT_EQ(status.back(), "Sending firmware file " + folder / "j3f2_0151.bin" + " to FPGA 2");
    EXPECT_EQ(device->Revisions().fpga[2], 103);
}

TEST_F(FpgaSimLoadTest, CancelStopsAtTheNextBlockAndNamesItsAddress) {
    Connect();
    ASSERT_TRUE(MakeLoader(2, folder.Write("j3f2_0151.bin", Image("J3SLOT=2 J3REV=01.51 ", 20 * 528))));
    firstStatus = f.frame.status.size();
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    ASSERT_TRUE(f.loop.RunUntil([&] { return Writes(IsDataBlock).size() >= 5; }, 600000));
    // Cancel only requests the stop; the run ends in RunToEnd. Blocks 0 to 4 are out by then, so
    // the address reported is that of block 5: 5 * 528 = 2640 = 0xA50.
    EXPECT_TRUE(loader->Cancel());
    EXPECT_EQ(RunToEnd(), static_cast<DWORD>(ERROR_CANCELLED));
    EXPECT_EQ(Writes(IsDataBlock).size(), 5u);
    EXPECT_TRUE(Writes(IsLastBlock).empty());
    EXPECT_EQ(StatusSinceStart().back(), "Send FPGA 2 firmware failed at load address 0x00000A50");
    // Keeps the loop going after the end to show that no late timer sends another block.
    f.loop.RunFor(60000);
    EXPECT_EQ(Writes(IsBlock).size(), 5u);
    EXPECT_FALSE(f.loop.HasTimer(f.model->m_hWnd, CFpgaLoaderStateMachine::kTimerId));
}

// The loader against a scripted line, where exact silences and failures are needed.
class FpgaScriptedLoadTest : public FpgaLoaderTestBase {
protected:
    // The link factory must be in place before the port is opened. No contact machine runs here,
    // so the SVGA revision and the running state are set by hand; without a known SVGA revision
    // the loader would skip the read-back.
    void SetUp() override {
        tap = std::make_unique<CTappedLinkFactory>(links);
        links.respond = [this](const std::string& w) { return Answer(w); };
        f.model->m_port.SetLinkFactory(tap.get());
        ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
        f.model->SvgaRevision.Set(210);
        f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    }
    // The model belongs to the base class and outlives links, so the port has to let go of the
    // factory before the members here are destroyed.
    void TearDown() override {
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }
    // The closing block is tested before IsBlock, which would match it too. The counters are
    // passed before they are raised, so the first attempt is number 0. An empty string stands for
    // silence.
    std::string Answer(const std::string& w) {
        if (w == "#LDF;") return ldf;
        if (w == ";") return fill(fills++);
        if (w == kLastBlock) return last(lastSends++);
        if (IsBlock(w)) {
            const unsigned number = BlockNumber(w);
            return block(number, sends[number]++);
        }
        if (w == "#RVF02;") return "#RVF0201.51;";
        return "";
    }
    // The default of 600 bytes gives two blocks, the second with 72 bytes of data. No markers are
    // needed, as the script does not look into the image.
    std::string File(size_t size = 600) { return folder.Write("j3f2_0151.bin", Image("", size)); }

    CScriptedLinkFactory links;
    // The defaults play a unit that accepts everything: D to the load command, A to each data
    // block, B to the closing block. A test replaces just the answer it is about.
    std::string ldf = "D";
    std::function<std::string(unsigned number, int attempt)> block = [](unsigned, int) { return "A"; };
    std::function<std::string(int fill)> fill = [](int) { return ""; };
    std::function<std::string(int attempt)> last = [](int) { return "B"; };
    std::map<unsigned, int> sends;
    int fills = 0;
    int lastSends = 0;
};

TEST_F(FpgaScriptedLoadTest, BlocksArePaddedOnlyWhereTheFileEnds) {
    struct Case {
        // The sizes sit on the block boundaries: 528 bytes fill one block with no empty one after
        // it, while 1057 bytes need a third block for a single byte.
        size_t size;
        size_t blocks;
    } cases[] = {{1, 1}, {528, 1}, {2 * 528, 2}, {2 * 528 + 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        tap->writes.clear();
        dialog.results.clear();
        const std::string image = Image("", c.size);
        EXPECT_EQ(Load(2, folder.Write("j3f2_0151.bin", image)), 0u);
        const auto blocks = Writes(IsDataBlock);
        ASSERT_EQ(blocks.size(), c.blocks);
        std::string padded = image;
        padded.resize(c.blocks * 528, '\0');
        for (size_t k = 0; k < c.blocks; ++k) {
            EXPECT_EQ(BlockNumber(blocks[k]->bytes), k);
            EXPECT_EQ(blocks[k]->bytes.substr(2, 528), padded.substr(k * 528, 528));
            EXPECT_EQ(ByteSum(blocks[k]->bytes), 0u);
        }
        EXPECT_EQ(Writes(IsLastBlock).size(), 1u);
        EXPECT_EQ(f.model->FpgaRevisions.Get(2), 151);
    }
}

TEST_F(FpgaScriptedLoadTest, FilesThatCannotBeSentEndTheRunInStartWithoutAWrite) {
    const std::string big = folder / "j3f2_0152.bin";
    {
        std::ofstream(big, std::ios::binary).put('\0');
        // Resizing sets the length without writing the content out, which keeps these very large
        // files cheap to make.
        std::filesystem::resize_file(big, FPGA_MAX_IMAGE + 1);
    }
    const std::string fits = folder / "j3f2_0153.bin";
    struct Case {
        const char* name;
        std::string path;
        DWORD code;
    } cases[] = {
        {"missing", folder / "j3f2_0150.bin", ENOENT},
        {"empty", folder.Write("j3f2_0151.bin", ""), ENODATA},
        {"folder", (std::filesystem::create_directory(folder / "j3f2_0154.bin"), folder / "j3f2_0154.bin"), EISDIR},
        {"more blocks than a block number counts", big, EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.results.clear();
        ASSERT_TRUE(MakeLoader(2, c.path));
        // These errors are found before anything is sent, so the run is already over, with its
        // result in the dialog, when Start returns FALSE.
        EXPECT_FALSE(loader->Start(dialog.GetHwnd()));
        EXPECT_TRUE(loader->IsFinished());
        EXPECT_EQ(dialog.results, std::vector<DWORD>{c.code});
        EXPECT_TRUE(tap->writes.empty());
    }
    // The largest image the block numbers allow is sent as 65535 blocks.
    {
        std::ofstream(fits, std::ios::binary).put('\0');
        std::filesystem::resize_file(fits, FPGA_MAX_IMAGE);
    }
    dialog.results.clear();
    EXPECT_EQ(Load(2, fits), 0u);
    const auto blocks = Writes(IsDataBlock);
    ASSERT_EQ(blocks.size(), 65535u);
    // Counting starts at 0, so 65535 blocks end at 65534, just below the number kept for the
    // closing block.
    EXPECT_EQ(BlockNumber(blocks.back()->bytes), 65534u);
    EXPECT_EQ(dialog.positions.back(), FPGA_MAX_IMAGE / 16);
}

TEST_F(FpgaScriptedLoadTest, NoDAfterTheLoadCommandEndsTheRunAfterTenSeconds) {
    ldf = "";
    f.model->FpgaRevisions.Set(2, 103);
    EXPECT_EQ(Load(2, File()), J3_E_NO_FPGA_LOAD_START_RESPONSE);
    EXPECT_EQ(Sequence(), std::vector<std::string>{"#LDF;"});
    EXPECT_EQ(GetTickCount() - tap->writes[0].tick, 10000u);
    EXPECT_EQ(StatusSinceStart(), std::vector<std::string>{});
    // The old revision stays because the unit never agreed to the load; the slot is not marked as
    // loading in this case.
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), 103);
}

TEST_F(FpgaScriptedLoadTest, UnansweredLastBlockIsSentThreeTimes) {
    last = [](int) { return ""; };
    EXPECT_EQ(Load(2, File()), J3_E_NO_PACKET_RESPONSE);
    const std::vector<std::string> expected = {"#LDF;", "B0", "B1", "L", "L", "L"};
    EXPECT_EQ(Sequence(), expected);
    // Writes 3 and 4 are the first two sends of the closing block; each silence is waited out for
    // 10 seconds.
    EXPECT_EQ(tap->writes[4].tick - tap->writes[3].tick, 10000u);
    EXPECT_EQ(StatusSinceStart().back(), "Sending firmware file " + folder / "j3f2_0151.bin" + " to FPGA 2");
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), REVISION_LOADING);
}

TEST_F(FpgaScriptedLoadTest, AnswerDuringFillAcceptsTheBlockWithoutResend) {
    // Only the first send of block 1 meets silence. Block 0 gets its A behind two stray
    // characters, which the loader has to skip.
    block = [](unsigned number, int attempt) { return number == 1 && attempt == 0 ? "" : "xyA"; };
    // Fill numbers start at 0, so the answer comes with the third fill character.
    fill = [](int n) { return n == 2 ? "A" : ""; };
    EXPECT_EQ(Load(2, File()), 0u);
    const std::vector<std::string> expected = {"#LDF;", "B0", "B1", ";", ";", ";", "L", "#RVF02;"};
    EXPECT_EQ(Sequence(), expected);
    EXPECT_EQ(tap->writes[3].tick - tap->writes[2].tick, 10000u);
    // The long wait comes once, before the first fill character; the next ones follow at 100 ms.
    // The whole silence counts as one retry.
    EXPECT_EQ(tap->writes[4].tick - tap->writes[3].tick, 100u);
    const std::vector<std::string> status = StatusSinceStart();
    EXPECT_NE(std::find(status.begin(), status.end(), "Retry 1 successful at address 0x00000210, 3 fill bytes"),
              status.end());
    EXPECT_EQ(loader->GetTotalRetries(), 1u);
}

// Rejections and silences share one count; silences end the run at the firmware retry limit.
TEST_F(FpgaScriptedLoadTest, SilencesAndRejectionsShareTheBlocksRetryCount) {
    f.model->FirmwareLoadRetryLimit.Set(5);
    block = [](unsigned, int) { return ""; };
    fill = [](int) { return "N"; };
    EXPECT_EQ(Load(2, File()), J3_E_NO_PACKET_RESPONSE);
    // With a limit of 5 the count goes: silence 1, rejection 2, silence 3, rejection 4, silence 5.
    // The fifth ends the run before another fill character is sent.
    const std::vector<std::string> expected = {"#LDF;", "B0", ";", "B0", ";", "B0"};
    EXPECT_EQ(Sequence(), expected);
    EXPECT_EQ(StatusSinceStart().back(), "Send FPGA 2 firmware failed at load address 0x00000000");
    EXPECT_EQ(loader->GetHighestRetries(), 5u);
}

TEST_F(FpgaScriptedLoadTest, UnitThatFallsSilentGetsFiveHundredThirtyOneFillCharacters) {
    block = [](unsigned number, int) { return number == 0 ? "A" : ""; };
    EXPECT_EQ(Load(2, File()), J3_E_NO_PACKET_RESPONSE);
    // 531 is the length of a whole block, enough to complete it even if the unit had received none
    // of its bytes.
    EXPECT_EQ(tap->Count(";"), 531);
    EXPECT_EQ(Writes(IsDataBlock).size(), 2u);
    EXPECT_EQ(StatusSinceStart().back(), "Send FPGA 2 firmware failed at load address 0x00000210");
    EXPECT_EQ(loader->GetTotalRetries(), 1u);
}

TEST_F(FpgaScriptedLoadTest, WithoutSvgaFirmwareTheRevisionIsNotAskedAndShowsNotAvailable) {
    f.model->SvgaRevision.Set(9999);
    EXPECT_EQ(Load(2, File()), 0u);
    EXPECT_EQ(tap->CountPrefix("#RVF"), 0);
    // The value 9999 is carried over to the slot and shown as 99.99. The load itself still
    // succeeds; only the verification fails.
    EXPECT_EQ(f.model->FpgaRevisions.Get(2), 9999);
    EXPECT_EQ(loader->VerifyRevision(FALSE), J3_E_REVISION_VERIFY_FAILED);
    EXPECT_EQ(f.frame.status.back(), "Loaded FPGA 2 firmware revision 01.51\r\nJ3 responded with revision 99.99");
}

TEST_F(FpgaScriptedLoadTest, FailedWriteOfABlockEndsTheRunWithoutALineOfItsOwn) {
    block = [this](unsigned, int) {
        // The switch is thrown while block 0 is being answered, so the next write, block 1, is the
        // one that fails. The tap records the attempt all the same.
        links.current->failWrites = true;
        return "A";
    };
    EXPECT_EQ(Load(2, File()), static_cast<DWORD>(EIO));
    // Block 1 is the write that failed; nothing follows it.
    EXPECT_EQ(Sequence(), (std::vector<std::string>{"#LDF;", "B0", "B1"}));
    for (const std::string& line : StatusSinceStart()) EXPECT_EQ(line.rfind("Send FPGA", 0), std::string::npos);
}

TEST_F(FpgaScriptedLoadTest, TraceShowsEveryBlockAsHexadecimal) {
    f.model->Trace.Set(1);
    EXPECT_EQ(Load(2, File(1)), 0u);
    const auto at = std::find(dialog.log.begin(), dialog.log.end(), "SendFpgaFirmwareState Send 531 bytes");
    ASSERT_NE(at, dialog.log.end());
    ASSERT_GE(dialog.log.end() - at, 10);
    std::string hex;
    for (int i = 1; i <= 9; ++i) {
        // A full row shows 64 bytes as 128 digits. Eight rows cover 512 of the 531 bytes, leaving
        // 19 bytes, or 38 digits, for the ninth.
        EXPECT_EQ(at[i].size(), i < 9 ? 128u : 38u) << i;
        hex += at[i];
    }
    // Two zero bytes of block number, then the one image byte, 03. The last two of the 1062 digits
    // are the checksum FD, as 0x03 + 0xFD is 0x100.
    EXPECT_EQ(hex.substr(0, 6), "000003");
    EXPECT_EQ(hex.substr(1060), "FD");
    EXPECT_NE(std::find(dialog.log.begin(), dialog.log.end(), "CSendFpgaFinalPacketState Send 531 bytes"),
              dialog.log.end());
}

}  // namespace
