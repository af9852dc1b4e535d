/*
 * Runs the SVGA firmware loader from Start to its result code and checks what it writes to the
 * unit, when it writes it, and what it reports to the page and the dialog. A shared base class
 * builds the loader, drives the message loop and sorts the recorded writes. One derived fixture
 * talks to a simulated unit whose faults are given as text; the other answers from a script, so
 * that silences and intervals can be checked to the tick. A link must be connected before a loader
 * is started. A test that loads more than once has to clear the dialog's results between runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/ResultReport.h"
#include "machines/SvgaLoaderStateMachine.h"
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

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}
// Gives lines.size() when the text is absent, so a caller that uses the result as an index has to
// check it against the size first.
size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}

// The loop variable is unsigned so that bytes from 0x80 up index the digit table correctly: 0x8F
// gives c >> 4 = 8 and c & 15 = 15, hence "8F". With a signed char the shift would yield a
// negative index.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Same layout as a data block: four address bytes, 512 data bytes, one checksum byte, 517 in all.
// The checksum makes the bytes sum to zero modulo 256: 515 times 0xFF leaves 0xFD, adding 0x8F
// leaves 0x8C, and adding 0x74 gives 0x100.
const std::string kFinalBlock = std::string("\xFF\xFF\xFF\x8F") + std::string(512, '\xFF') + "\x74";

// Size alone tells a block from the short text commands, so this also holds for the final block.
// Use IsDataBlock where only image blocks should count.
bool IsBlock(const std::string& w) { return w.size() == SVGA_BLOCK_SIZE; }
bool IsFinalBlock(const std::string& w) { return w == kFinalBlock; }
bool IsDataBlock(const std::string& w) { return IsBlock(w) && !IsFinalBlock(w); }
// Reads the first four bytes as a little-endian number, so w must hold at least four. Starting
// from index 3, the bytes 00 02 00 1D build up as 1D, 1D00, 1D0002 and 1D000200. The cast keeps
// bytes from 0x80 up from being sign-extended over the bits already collected.
DWORD BlockAddress(const std::string& w) {
    DWORD a = 0;
    for (int i = 3; i >= 0; --i) a = a << 8 | static_cast<unsigned char>(w[i]);
    return a;
}

// A fresh folder for the test's firmware files; HEX files are written by objcopy from bytes.
using CFirmwareFolder = CFirmwareFolderFixture;

// SVGA firmware carrying the unit's revision marker, `length` bytes from the window's start;
// a pattern without FF bytes so that misplaced bytes and the used end show.
std::vector<std::uint8_t> MarkedImage(const std::string& revision, size_t length) {
    const std::string marker = "svga firmware J3REV=" + revision + " end";
    std::vector<std::uint8_t> bytes(marker.begin(), marker.end());
    // The index modulo 251 stays within 0 to 250, so 0xFF cannot occur and the last image byte
    // marks the used end. A length shorter than the marker leaves the marker whole instead of
    // cutting it.
    for (size_t i = bytes.size(); i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
    return bytes;
}

// Common ground for both kinds of link. It does not fill `tap` itself; a derived fixture has to
// see to that before writes are examined. `loader` is a plain pointer which this class never
// deletes, and it is replaced by each MakeLoader call, so read a run's results before making the
// next loader.
class SvgaLoaderTestBase : public ::testing::Test {
protected:
    CSvgaLoaderStateMachine* MakeLoader(const std::string& path) {
        f.model->SvgaFirmwareFile.Set(MakeRevisionedFileName(path));
        // The factory's result is cast to the concrete loader because the tests need its own
        // methods, such as VerifyRevision. The cast gives null for a machine of another type,
        // which Load reports as a failure instead of going on.
        loader = dynamic_cast<CSvgaLoaderStateMachine*>(CreateSvgaLoaderMachine(*f.model));
        return loader;
    }
    // Makes the loader, starts it and runs the loop until it has finished, returning the code the
    // dialog received. Tests that must act in the middle of a run, or that expect Start to refuse,
    // call MakeLoader and Start themselves.
    DWORD Load(const std::string& path) {
        if (!MakeLoader(path)) {
            ADD_FAILURE() << "no loader";
            return 0;
        }
        // Taken just before Start, so that StatusSinceStart leaves out lines from connecting or
        // from an earlier load. Tests that bypass Load and want those lines set this themselves.
        firstStatus = f.frame.status.size();
        EXPECT_TRUE(loader->Start(dialog.GetHwnd()));
        return RunToEnd();
    }
    // Expects exactly one result in the dialog, which is why results of earlier runs must be
    // cleared beforehand. The large limit leaves room for the loader's own waits: ten erase
    // attempts 10 s apart take 100 s alone. Without a result it returns 0xFFFFFFFF, since 0 would
    // read as success.
    DWORD RunToEnd() {
        EXPECT_TRUE(f.loop.RunUntil([&] { return loader->IsFinished() != FALSE; }, 3600000));
        EXPECT_EQ(dialog.results.size(), 1u);
        return dialog.results.empty() ? 0xFFFFFFFF : dialog.results.back();
    }
    std::vector<std::string> StatusSinceStart() const {
        return {f.frame.status.begin() + static_cast<long>(firstStatus), f.frame.status.end()};
    }
    // The pointers lead into tap->writes, so they must not be used after that list is cleared.
    // Collect them once the run has reached the point of interest.
    std::vector<const CTappedLinkFactory::Written*> Writes(bool (*which)(const std::string&)) const {
        std::vector<const CTappedLinkFactory::Written*> out;
        for (const auto& w : tap->writes)
            if (which(w.bytes)) out.push_back(&w);
        return out;
    }
    // Returns the number of writes when nothing matches. Passed on to Sent, even with one added,
    // that gives an empty list, so a command that never went out shows up as a mismatch.
    size_t FirstWriteIndex(const std::string& bytes) const {
        for (size_t i = 0; i < tap->writes.size(); ++i)
            if (tap->writes[i].bytes == bytes) return i;
        return tap->writes.size();
    }
    // What went out, blocks by address ("B1D000200") and the final block as "FINAL".
    std::vector<std::string> Sent(size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t i = from; i < tap->writes.size(); ++i) {
            const std::string& w = tap->writes[i].bytes;
            // The final block is tested first because it also has the size of a block and would
            // otherwise be listed by its address bytes.
            out.push_back(IsFinalBlock(w) ? "FINAL" : IsBlock(w) ? Format("B%X", BlockAddress(w)) : w);
        }
        return out;
    }

    CModelFixture f;
    // Built from f.model, so it has to stay declared after f.
    CDialogStandIn dialog{*f.model};
    CFirmwareFolder folder;
    std::unique_ptr<CTappedLinkFactory> tap;
    CSvgaLoaderStateMachine* loader = nullptr;
    size_t firstStatus = 0;
};

// The loader against the simulated unit running its firmware, after the contact machine found it.
class SvgaLoadTest : public SvgaLoaderTestBase {
protected:
    // Brings up the simulated unit with the given faults and checks that its firmware was found
    // running. Results left in the dialog by connecting are dropped, because RunToEnd expects only
    // the load's own.
    void Connect(const std::string& faults = "", SimDeviceOptions options = {}) {
        sim.Connect(options, {}, faults);
        ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        dialog.results.clear();
    }
    void TearDown() override { sim.Detach(); }

    CSimUnitConnection sim{f, tap};
    // A reference into sim, so it must stay declared after it.
    std::unique_ptr<CJ3Device>& device = sim.device;
};

TEST_F(SvgaLoadTest, WholeLoadSendsTheUsedBlocksResetsAndReadsTheNewRevisionBack) {
    Connect();
    // The last byte other than FF lies 0x400 into the window: three blocks, the third padded.
    const std::vector<std::uint8_t> bytes = MarkedImage("02.21", 0x401);
    const std::string path = folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, bytes);
    EXPECT_EQ(Load(path), 0u);
    CModel& m = *f.model;
    EXPECT_EQ(loader->GetName(), "SVGA");
    EXPECT_EQ(loader->GetFileName(), path);

    // The commands in order: enter the load, sync, unlock, erase, download. Then come the image
    // blocks by ascending address, the final block and the reset. More writes must follow these,
    // as the speed search and the revision queries come after the reset.
    const std::vector<std::string> head = {"#LDS;",     "U",         "=",         "E",     "D",
                                           "B1D000000", "B1D000200", "B1D000400", "FINAL", "#RST;"};
    std::vector<std::string> sent = Sent();
    ASSERT_GT(sent.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(head.size())), head);

    // Blocks carry the image bytes, FF beyond the file's end, and sum to zero.
    const auto blocks = Writes(IsDataBlock);
    ASSERT_EQ(blocks.size(), 3u);
    std::vector<std::uint8_t> window(bytes);
    // Two full blocks and one byte of a third make a window of 0x600 bytes; the 0x1FF bytes past
    // the image are FF.
    window.resize(0x600, 0xFF);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const std::string& b = blocks[k]->bytes;
        EXPECT_TRUE(std::equal(b.begin() + 4, b.begin() + 516, window.begin() + 512 * static_cast<long>(k),
                               [](char a, std::uint8_t c) { return static_cast<std::uint8_t>(a) == c; }))
            << k;
        unsigned sum = 0;
        for (unsigned char c : b) sum += c;
        EXPECT_EQ(sum % 256, 0u) << k;
    }

    // 15 s for the passthru to end, then "#RST;", then 20 s before the speed search.
    const auto& w = tap->writes;
    const size_t final = FirstWriteIndex(kFinalBlock), reset = FirstWriteIndex("#RST;");
    ASSERT_LT(reset + 1, w.size());
    // Measured from the write of the final block, so the gap also holds the unit's answer to it.
    // That is why a range is checked here and not exactly 15000.
    EXPECT_GE(w[reset].tick - w[final].tick, 15000u);
    EXPECT_LT(w[reset].tick - w[final].tick, 16000u);
    EXPECT_EQ(w[reset + 1].bytes, "=;");
    EXPECT_GE(w[reset + 1].tick - w[reset].tick, 20000u);
    EXPECT_EQ(tap->Count("#RVS;"), 1);
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(tap->Count(Format("#RVF%02u;", slot)), 1) << slot;

    // Revisions are held as numbers without the point: "02.21" becomes 221.
    EXPECT_EQ(m.SvgaRevision.Get(), 221);
    EXPECT_EQ(m.FpgaRevisions.Get(4), 105);
    EXPECT_EQ(device->State(), SimUnitState::Firmware);
    EXPECT_EQ(loader->GetTotalRetries(), 0u);

    const std::vector<std::string> status = StatusSinceStart();
    const std::string expected[] = {
        "Erasing flash memory",
        "Sending firmware file " + path + " to SVGA",
        "Waiting 15 seconds for J3 to leave passthru",
        "Waiting 20 seconds for reset to complete",
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        ASSERT_TRUE(Contains(status, expected[i])) << expected[i];
        if (i > 0) {
            EXPECT_LT(IndexOf(status, expected[i - 1]), IndexOf(status, expected[i]));
        }
    }
    EXPECT_EQ(dialog.log, status);

    // The bar counts in steps of 16 bytes: 0x600 bytes of blocks make a range of 0x60, and each
    // block of 0x200 moves it by 0x20.
    EXPECT_EQ(dialog.ranges, std::vector<DWORD>{0x60});
    EXPECT_EQ(dialog.positions, (std::vector<DWORD>{0, 0, 0x20, 0x40, 0x60}));

    const size_t before = f.frame.status.size();
    // With FALSE a match is reported by one short line; with TRUE the same match gives both
    // revisions instead. Each call adds a single status entry, hence the two more at the end.
    EXPECT_EQ(loader->VerifyRevision(FALSE), 0u);
    EXPECT_EQ(f.frame.status.back(), "SVGA verification succeeded");
    EXPECT_EQ(loader->VerifyRevision(TRUE), 0u);
    EXPECT_EQ(f.frame.status.back(), "Loaded SVGA firmware revision 02.21\r\nJ3 responded with revision 02.21");
    EXPECT_EQ(f.frame.status.size(), before + 2);
}

// The fixture is named 02.20 and carries 02.21: the load succeeds, the verification must not.
TEST_F(SvgaLoadTest, FileThatLiesAboutItsRevisionLoadsButFailsVerification) {
    Connect();
    MakeLoader(std::string(J3_SOURCE_DIR) + "/tests/sim/loaders/fixtures/j3s0220.hex");
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    EXPECT_FALSE(loader->Start(dialog.GetHwnd()));  // already running
    // From the "D" echo on the page shows "Loading" for the SVGA.
    ASSERT_TRUE(f.loop.RunUntil([&] { return !Writes(IsDataBlock).empty(); }, 600000));
    EXPECT_EQ(f.model->SvgaRevision.Get(), REVISION_LOADING);
    EXPECT_EQ(RunToEnd(), 0u);
    EXPECT_EQ(Writes(IsDataBlock).size(), 3u);
    EXPECT_EQ(f.model->SvgaRevision.Get(), 221);
    // Unlike a match, a mismatch is reported the same way whatever the flag: first both revisions,
    // the loaded one as the file name gives it, then the request to reload.
    for (BOOL alwaysReport : {FALSE, TRUE}) {
        const size_t before = f.frame.status.size();
        EXPECT_EQ(loader->VerifyRevision(alwaysReport), J3_E_REVISION_VERIFY_FAILED);
        const std::vector<std::string> shown(f.frame.status.begin() + static_cast<long>(before), f.frame.status.end());
        const std::vector<std::string> expected = {
            "Loaded SVGA firmware revision 02.20\r\nJ3 responded with revision 02.21",
            "SVGA verification failed. Reload SVGA.",
        };
        EXPECT_EQ(shown, expected) << alwaysReport;
    }
}

// Blocks the unit rejects or receives broken are sent again; each load completes.
TEST_F(SvgaLoadTest, RejectedAndBrokenBlocksAreSentAgainAndTheLoadCompletes) {
    // Block 1 is the second block, at 0x1D000200, so its retry line names 0x1D000400. The total
    // counts silences as well as rejections: the dropped byte costs one silence and one rejection,
    // which makes two retries but only one resend.
    struct Case {
        const char* faults;
        const char* line;  // the one retry line; the address is the end of the block
        unsigned total;
        int fills;         // ";" sent
        unsigned resends;  // of block 1
    } cases[] = {
        {.faults = "reject=1x2",
         .line = "Retry 2 successful at address 0x1D000400",
         .total = 2,
         .fills = 0,
         .resends = 2},
        {.faults = "corrupt-byte=1.10",
         .line = "Retry 1 successful at address 0x1D000400",
         .total = 1,
         .fills = 0,
         .resends = 1},
        // One byte short: the first fill character completes the frame, which is rejected.
        {.faults = "drop-byte=1.10",
         .line = "Retry 2 successful at address 0x1D000400, 1 fill bytes",
         .total = 2,
         .fills = 1,
         .resends = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Connect(c.faults);
        EXPECT_EQ(Load(folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", 0x1000))), 0u);
        std::vector<std::string> retryLines;
        for (const std::string& s : StatusSinceStart())
            if (s.rfind("Retry ", 0) == 0) retryLines.push_back(s);
        EXPECT_EQ(retryLines, std::vector<std::string>{c.line});
        EXPECT_EQ(loader->GetTotalRetries(), c.total);
        EXPECT_EQ(loader->GetHighestRetries(), c.total);
        EXPECT_EQ(tap->Count(";"), c.fills);
        // An image of 0x1000 bytes fills eight blocks of 0x200, and each resend adds one write:
        // two rejections give ten.
        EXPECT_EQ(Writes(IsDataBlock).size(), 8u + c.resends);
        EXPECT_EQ(f.model->SvgaRevision.Get(), 221);
        // Detached here so that the next case can connect a new unit with its own fault.
        sim.Detach();
    }
}

TEST_F(SvgaLoadTest, BlockRejectedEveryTimeIsSentTenTimesThenTheRetryLimitEndsTheLoad) {
    Connect("reject=1x50");
    EXPECT_EQ(Load(folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", 0x1000))), J3_E_RETRY_LIMIT);
    std::vector<std::string> expected = {"B1D000000"};
    // The limit counts sends, not repeats after the first: ten writes of this block in all, then
    // the load fails. Block 0 was accepted at once and appears only once.
    expected.insert(expected.end(), 10, "B1D000200");
    const std::vector<std::string> sent = Sent(FirstWriteIndex("D") + 1);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(StatusSinceStart().back(), "Send SVGA firmware failed at load address 0x1D000400");
    EXPECT_EQ(loader->GetHighestRetries(), 10u);
    // The revision is still marked as loading because a failed load never reaches the query that
    // would replace it.
    EXPECT_EQ(f.model->SvgaRevision.Get(), REVISION_LOADING);
}

TEST_F(SvgaLoadTest, FinalBlockAnsweredFEndsTheLoadWithoutAReset) {
    Connect("final-f");
    EXPECT_EQ(Load(folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", 0x400))),
              J3_E_FINAL_PACKET_FAILURE);
    EXPECT_EQ(Writes(IsFinalBlock).size(), 1u);
    EXPECT_EQ(tap->Count("#RST;"), 0);
    EXPECT_EQ(f.model->SvgaRevision.Get(), REVISION_LOADING);
    // An "F" answer adds no status line of its own, unlike a failing data block. The last line is
    // still the one shown when sending began; only the result code tells of the failure.
    EXPECT_EQ(StatusSinceStart().back(), "Sending firmware file " + loader->GetFileName() + " to SVGA");
}

TEST_F(SvgaLoadTest, CancelDuringTheBlocksEndsTheLoadWhereItStopped) {
    Connect();
    MakeLoader(folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", 0x4000)));
    firstStatus = f.frame.status.size();
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    ASSERT_TRUE(f.loop.RunUntil([&] { return Writes(IsDataBlock).size() == 5; }, 600000));
    EXPECT_TRUE(loader->Cancel());
    EXPECT_EQ(RunToEnd(), ERROR_CANCELLED);
    EXPECT_EQ(Writes(IsBlock).size(), 5u);  // the block in flight was answered; no other went out
    // The five blocks sent cover 0x1D000000 up to 0x1D000A00. The fifth was accepted, so the
    // address reported is the end of the sixth, the block that was next but never went out.
    EXPECT_EQ(StatusSinceStart().back(), "Send SVGA firmware failed at load address 0x1D000C00");
    EXPECT_EQ(tap->Count("#RST;"), 0);
    EXPECT_FALSE(loader->Cancel());
}

// After the last block the unit is reset even when cancelled meanwhile; the speed search is the
// next send and ends the run there.
TEST_F(SvgaLoadTest, CancelDuringThePassthruWaitStillResetsTheUnit) {
    Connect();
    MakeLoader(folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", 0x400)));
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    ASSERT_TRUE(f.loop.RunUntil([&] { return !Writes(IsFinalBlock).empty(); }, 600000));
    // Moves the run into the 15 s wait, past the answer to the final block, before cancelling.
    f.loop.RunFor(1000);
    EXPECT_TRUE(loader->Cancel());
    EXPECT_EQ(RunToEnd(), ERROR_CANCELLED);
    const std::vector<std::string> sent = Sent(FirstWriteIndex(kFinalBlock));
    EXPECT_EQ(sent, (std::vector<std::string>{"FINAL", "#RST;"}));
    // Cancelling does not shorten the wait after the reset: the run ends a full 20 s after
    // "#RST;", when the next send would be due.
    EXPECT_EQ(GetTickCount() - tap->writes.back().tick, 20000u);
}

// A scripted boot block, where silence and answers are exact.
class ScriptedSvgaLoadTest : public SvgaLoaderTestBase {
protected:
    void SetUp() override {
        tap = std::make_unique<CTappedLinkFactory>(links);
        links.respond = [this](const std::string& w) { return Answer(w); };
        f.model->m_port.SetLinkFactory(tap.get());
        ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
    }
    void TearDown() override {
        // The model belongs to the base class and outlives `links`, a member of this one. Closing
        // the port and then taking the factory away keeps it from holding a pointer to something
        // already destroyed.
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }
    // Gives the reply to one write; an empty string stands for silence. The table comes first, so
    // a test can override any plain command through it. The final block must be tested before
    // IsBlock, which it also satisfies. Sends per address and fill characters are counted from 0,
    // and those counts are handed to the scripts as attempt and fill number.
    std::string Answer(const std::string& w) {
        if (auto it = answers.find(w); it != answers.end()) return it->second;
        if (w == ";") return fill(fills++);
        if (IsFinalBlock(w)) return final;
        if (IsBlock(w)) {
            const DWORD address = BlockAddress(w);
            return block(address, sends[address]++);
        }
        // Keeps the command and its two slot digits and appends a revision: "#RVF03;" is answered
        // with "#RVF0301.01;".
        if (w.rfind("#RVF", 0) == 0) return w.substr(0, 6) + "01.01;";
        return "";
    }
    // The default of 0x400 bytes makes a load of two data blocks, at 0x1D000000 and 0x1D000200.
    std::string File(size_t length = 0x400) {
        return folder.MakeHex("j3s0221.hex", SVGA_IMAGE_LOW, MarkedImage("02.21", length));
    }

    CScriptedLinkFactory links;
    // Answers that carry a load through to success. Tests change single entries, and the fixture
    // is built anew for each test, so such changes do not leak into another.
    std::map<std::string, std::string> answers = {
        {"#LDS;", "V3"}, {"U", "V3"}, {"=", "V3"}, {"E", "A"}, {"D", "D"}, {"=;", "J3"}, {"#RVS;", "#RVS02.21;"}};
    std::function<std::string(DWORD address, int attempt)> block = [](DWORD, int) { return "A"; };
    std::function<std::string(int fill)> fill = [](int) { return ""; };
    std::string final = "B";
    std::map<DWORD, int> sends;
    int fills = 0;
};

// Each boot block command: how often it goes out, how far apart, and the code its silence gives.
TEST_F(ScriptedSvgaLoadTest, BootBlockCommandsAreRepeatedAndFailWithTheirOwnCodes) {
    struct Case {
        const char* command;
        const char* answer;  // replaces the usual one
        int sends;
        DWORD interval;
        DWORD code;
    } cases[] = {
        {"U", "", 10, 500, J3_E_NO_SVGA_SYNC_RESPONSE},
        {"U", "3", 10, 500, J3_E_NO_SVGA_SYNC_RESPONSE},  // "3" without "V" is no answer
        {"=", "", 10, 1500, J3_E_NO_SVGA_UNLOCK_RESPONSE},
        {"E", "N", 10, 10000, J3_E_NO_SVGA_ERASE_RESPONSE},  // "N" does not end the wait
        {"E", "", 10, 10000, J3_E_NO_SVGA_ERASE_RESPONSE},
        {"D", "", 1, 500, J3_E_NO_SVGA_DOWNLOAD_RESPONSE},
        // No "V3" after "#LDS;": the sync follows 10 s later and the load goes on.
        {"#LDS;", "", 1, 10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " answered \"" + c.answer + "\"");
        // A copy, because the entry itself is overwritten on the next line and has to be put back
        // for the following case.
        const std::string saved = answers[c.command];
        answers[c.command] = c.answer;
        tap->writes.clear();
        dialog.results.clear();
        EXPECT_EQ(Load(File()), c.code);
        answers[c.command] = saved;
        std::vector<DWORD> ticks;
        for (const auto& w : tap->writes)
            if (w.bytes == c.command) ticks.push_back(w.tick);
        ASSERT_EQ(ticks.size(), static_cast<size_t>(c.sends));
        for (size_t i = 1; i < ticks.size(); ++i) EXPECT_EQ(ticks[i] - ticks[i - 1], c.interval) << i;
        if (c.code != 0) {
            // The last attempt is also given its full interval before the load fails. For the sync
            // that means ten sends 500 ms apart and an end 5 s after the first.
            EXPECT_EQ(GetTickCount() - ticks.back(), c.interval);
            EXPECT_EQ(tap->writes.back().bytes, c.command);
            EXPECT_TRUE(Writes(IsBlock).empty());
        } else {
            const size_t lds = FirstWriteIndex("#LDS;");
            ASSERT_LT(lds + 1, tap->writes.size());
            EXPECT_EQ(tap->writes[lds + 1].bytes, "U");
            EXPECT_EQ(tap->writes[lds + 1].tick - tap->writes[lds].tick, 10000u);
        }
    }
}

// Silence after the final block is not met with fill characters as for a data block; the whole
// block goes out again every 10 s. After the third send the load fails without a reset.
TEST_F(ScriptedSvgaLoadTest, UnansweredFinalBlockIsSentThreeTimesThenFailsAsAnyUnansweredBlock) {
    final = "";
    EXPECT_EQ(Load(File()), J3_E_NO_PACKET_RESPONSE);
    const auto finals = Writes(IsFinalBlock);
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[1]->tick - finals[0]->tick, 10000u);
    EXPECT_EQ(finals[2]->tick - finals[1]->tick, 10000u);
    EXPECT_EQ(tap->writes.back().bytes, kFinalBlock);
    EXPECT_EQ(tap->Count("#RST;"), 0);
}

// Silence after a block: fill characters 100 ms apart until the unit answers.
TEST_F(ScriptedSvgaLoadTest, SilenceAfterABlockIsFollowedByFillCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> blockAnswers;  // to the sends of block 0x1D000000, then "A"
        std::vector<std::string> fillAnswers;   // to the fill characters, then none
        DWORD retryLimit;
        DWORD code;
        std::vector<std::string> sent;  // from the block's first send to the next block
        const char* line;               // last retry or failure line
    } cases[] = {
        // Answered during filling: the block is taken and not sent again.
        {.name = "A after three fills",
         .blockAnswers = {""},
         .fillAnswers = {"", "", "A"},
         .retryLimit = 10,
         .code = 0,
         .sent = {"B1D000000", ";", ";", ";", "B1D000200"},
         .line = "Retry 1 successful at address 0x1D000200, 3 fill bytes"},
        {.name = "N during filling resends",
         .blockAnswers = {"", "A"},
         .fillAnswers = {"N"},
         .retryLimit = 10,
         .code = 0,
         .sent = {"B1D000000", ";", "B1D000000", "B1D000200"},
         .line = "Retry 2 successful at address 0x1D000200, 1 fill bytes"},
        // Every silence counts against the firmware retry limit, every rejection too.
        {.name = "retry limit",
         .blockAnswers = {"", "", "", "", ""},
         .fillAnswers = {"N", "N", "N"},
         .retryLimit = 5,
         .code = J3_E_NO_PACKET_RESPONSE,
         .sent = {"B1D000000", ";", "B1D000000", ";", "B1D000000"},
         .line = "Send SVGA firmware failed at load address 0x1D000200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap->writes.clear();
        dialog.results.clear();
        // The scripts choose answers by attempt and fill number, so both counts must start from 0
        // again for each case.
        sends.clear();
        fills = 0;
        f.model->FirmwareLoadRetryLimit.Set(c.retryLimit);
        // Both scripts refer to the current case, so they are set anew in each round before Load.
        // Only the first block follows the case's list; other addresses, and attempts past the
        // list's end, get "A".
        block = [&](DWORD address, int attempt) {
            return address == SVGA_IMAGE_LOW && attempt < static_cast<int>(c.blockAnswers.size())
                       ? c.blockAnswers[attempt]
                       : std::string("A");
        };
        fill = [&](int n) { return n < static_cast<int>(c.fillAnswers.size()) ? c.fillAnswers[n] : std::string(); };
        EXPECT_EQ(Load(File()), c.code);
        std::vector<std::string> sent = Sent(FirstWriteIndex("D") + 1);
        // Only the opening writes are compared; in the cases that succeed, the rest of the load
        // follows them.
        sent.resize(std::min(sent.size(), c.sent.size()));
        EXPECT_EQ(sent, c.sent);
        const std::vector<std::string> status = StatusSinceStart();
        std::string last;
        for (const std::string& s : status)
            if (s.rfind("Retry ", 0) == 0 || s.rfind("Send SVGA", 0) == 0) last = s;
        EXPECT_EQ(last, c.line);
        // The fill characters of one silence are 100 ms apart, the first 10 s after the block.
        const size_t first = FirstWriteIndex(";");
        ASSERT_LT(first, tap->writes.size());
        // The write just before the first fill character is the unanswered block itself, so this
        // measures how long the loader waits before it begins to fill.
        EXPECT_EQ(tap->writes[first].tick - tap->writes[first - 1].tick, 10000u);
    }
}

TEST_F(ScriptedSvgaLoadTest, UnitSilentThroughFiveHundredSeventeenFillCharactersFailsTheLoad) {
    block = [](DWORD address, int) { return address == SVGA_IMAGE_LOW ? "" : "A"; };
    EXPECT_EQ(Load(File()), J3_E_NO_PACKET_RESPONSE);
    // 517 is the length of a whole block, 4 + 512 + 1, so the filling is as long as the frame it
    // is meant to complete. The whole silence counts as a single retry, as the last check shows,
    // and the block is not sent again.
    EXPECT_EQ(tap->Count(";"), 517);
    EXPECT_EQ(Writes(IsBlock).size(), 1u);
    EXPECT_EQ(tap->writes.back().bytes, ";");
    EXPECT_EQ(GetTickCount() - tap->writes.back().tick, 100u);
    EXPECT_EQ(StatusSinceStart().back(), "Send SVGA firmware failed at load address 0x1D000200");
    EXPECT_EQ(loader->GetHighestRetries(), 1u);
}

// The load itself still succeeds, since the blocks were accepted; only the later verification
// fails. Without an SVGA revision the FPGA slots are not queried at all but are set to 9999
// directly.
TEST_F(ScriptedSvgaLoadTest, UnknownSvgaRevisionAfterTheResetSetsEveryFpgaSlotNotAvailable) {
    answers["#RVS;"] = "";
    EXPECT_EQ(Load(File()), 0u);
    EXPECT_EQ(tap->Count("#RVS;"), 10);
    EXPECT_EQ(tap->CountPrefix("#RVF"), 0);
    for (int slot = 0; slot < 5; ++slot) EXPECT_EQ(f.model->FpgaRevisions.Get(slot), 9999) << slot;
    EXPECT_EQ(f.model->SvgaRevision.Get(), REVISION_NOT_AVAILABLE);
    EXPECT_EQ(loader->VerifyRevision(FALSE), J3_E_REVISION_VERIFY_FAILED);
    // The last entry is the request to reload, so the line with both revisions is the one before
    // it.
    EXPECT_EQ(f.frame.status[f.frame.status.size() - 2],
              "Loaded SVGA firmware revision 02.21\r\nJ3 responded with revision  N/A ");
}

TEST_F(ScriptedSvgaLoadTest, FileThatCannotBeReadEndsTheRunInStartWithoutAWrite) {
    // The file is never created. Load is not used because it expects Start to succeed; here the
    // run is already over, with its result delivered, when Start returns FALSE.
    MakeLoader(folder / "j3s0100.hex");
    firstStatus = f.frame.status.size();
    EXPECT_FALSE(loader->Start(dialog.GetHwnd()));
    EXPECT_TRUE(loader->IsFinished());
    EXPECT_EQ(dialog.results, std::vector<DWORD>{static_cast<DWORD>(ENOENT)});
    EXPECT_EQ(StatusSinceStart(), std::vector<std::string>{"Line 0, error code 0x00000002: " + GetErrorText(ENOENT)});
    EXPECT_TRUE(tap->writes.empty());
}

// A write that meets a device gone (EIO) is the unit or its cable lost, not a system error
// of the port: that is how the load ends, and the port adds no account of its own.
TEST_F(ScriptedSvgaLoadTest, FailedWriteOfABlockEndsTheLoadWithTheUnitLost) {
    block = [this](DWORD address, int) {
        // The second block is still answered with "A", so it is the next write, the block at
        // 0x1D000400, that fails. The tap records that attempt too, which makes three blocks.
        if (address == SVGA_IMAGE_LOW + 0x200) links.current->failWrites = true;
        return "A";
    };
    EXPECT_EQ(Load(File(0x1000)), static_cast<DWORD>(EIO));
    EXPECT_EQ(Writes(IsBlock).size(), 3u);  // the third write was the one that failed
    EXPECT_EQ(loader->GetResult(), CResult::UnitLost("ttyTEST0", EIO));
    for (const std::string& line : StatusSinceStart())
        EXPECT_EQ(line.find("Could not write"), std::string::npos) << line;
}

// A write the line stopped taking is a time-out of the line, and another system error stays
// the system's on that port: neither is read as a lost unit or as a number of another table.
struct FailedWriteCase {
    DWORD error;
    CResult expected;
};
class ScriptedSvgaWriteFailureTest : public ScriptedSvgaLoadTest,
                                     public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(ScriptedSvgaWriteFailureTest, EndsTheLoadWithItsOwnKind) {
    block = [this](DWORD address, int) {
        if (address == SVGA_IMAGE_LOW + 0x200) {
            // The error is set before failures are switched on, so the next write already fails
            // with the case's own code.
            links.current->writeError = GetParam().error;
            links.current->failWrites = true;
        }
        return "A";
    };
    // The returned code is not compared: the kind of failure and the port's name are carried by
    // GetResult.
    Load(File(0x1000));
    EXPECT_EQ(loader->GetResult(), GetParam().expected) << ResultText(loader->GetResult());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScriptedSvgaWriteFailureTest,
                         ::testing::Values(FailedWriteCase{ERROR_TIMEOUT,
                                                           CResult::TimedOut("the line to take what was sent", 0,
                                                                             "ttyTEST0")},
                                           FailedWriteCase{EPROTO, CResult::System(EPROTO, "ttyTEST0")}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits or underscores, so a further case needs a name of its own
                             // here.
                             return info.param.error == EPROTO ? "Eproto" : "Timeout";
                         });

TEST_F(ScriptedSvgaLoadTest, WithTraceOnEachBlockIsLoggedInLinesOfSixtyFourBytes) {
    f.model->Trace.Set(1);
    EXPECT_EQ(Load(File()), 0u);
    const auto& log = dialog.log;
    const std::string first = Hex(Writes(IsDataBlock)[0]->bytes);
    const size_t at = IndexOf(log, "SendSvgaFirmwareState Send 517 bytes");
    ASSERT_LT(at + 9, log.size());
    // 517 bytes make 1034 hex digits: eight lines of 128 digits for 64 bytes each, and a ninth
    // with the last five bytes, hence the 10 digits checked next.
    for (size_t line = 0; line < 9; ++line) EXPECT_EQ(log[at + 1 + line], first.substr(128 * line, 128)) << line;
    EXPECT_EQ(log[at + 9].size(), 10u);
    EXPECT_TRUE(Contains(log, "SendSvgaFinalPacketState Send 517 bytes"));
    EXPECT_TRUE(Contains(log, "CEnterSvgaLoadState Send \"#LDS;\""));
    EXPECT_TRUE(Contains(log, "ExitSvgaPassthruState Timer Elapsed 15000 ms"));
    EXPECT_TRUE(Contains(log, "CSendJ3ResetState Send \"#RST;\""));
}

}  // namespace
