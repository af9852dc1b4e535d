#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <regex>

#include "frontend/CommandTester.h"
#include "machines/CaptureImageStateMachine.h"
#include "sim/ScreenBitmap.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/BitmapFile.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

using testbmp::Bytes;
using testbmp::PutLe;

// The simulated unit's picture: 1078 bytes of headers and colour table, then 480 x 272 pixels.
constexpr DWORD kSimFileSize = 131638;
// 14 bytes of file header, 40 of info header and 256 colours of 4 bytes each: 14 + 40 + 1024 =
// 1078.
constexpr DWORD kSimPixelOffset = 1078;
// 131638 - 1078 = 130560, which is 480 x 272 at one byte a pixel. A row of 480 is already a
// multiple of 4, so the rows have no padding.
constexpr DWORD kSimPixelBytes = kSimFileSize - kSimPixelOffset;

// `to` is clipped to the size, so callers may point past the end for the last piece. `from` is not
// and must lie within the bytes.
std::string AsText(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, bytes.size());
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// What the model told its subscribers while a capture ran, as the Capture Image page sees it.
class CaptureTestBase : public ::testing::Test {
protected:
    // The handler is in place before the first subscription, and the record is cleared last, so
    // that it starts with what the test itself causes.
    void SetUp() override {
        watcher.onMessage = [this](UINT msg, WPARAM wParam, LPARAM) { OnNotification(msg, wParam); };
        CModel& m = *f.model;
        m.CapturedImage.Subscribe(watcher.GetHwnd());
        m.ProgressPosition.Subscribe(watcher.GetHwnd());
        m.ProgressRange.Subscribe(watcher.GetHwnd());
        m.MachineFinished.Subscribe(watcher.GetHwnd());
        ClearRecord();
    }
    // The model outlives the watcher window, since `f` is declared before it, so the window must
    // leave the subscriber lists here. The port is closed while its link factory still exists and
    // then detached from it, because the derived fixtures' factories go away soon after.
    void TearDown() override {
        CModel& m = *f.model;
        for (CEventSource* source : std::initializer_list<CEventSource*>{&m.CapturedImage, &m.ProgressPosition,
                                                                         &m.ProgressRange, &m.MachineFinished})
            source->Unsubscribe(watcher.GetHwnd());
        m.m_port.Close();
        m.m_port.SetLinkFactory(nullptr);
    }

    void ClearRecord() {
        images.clear();
        positions.clear();
        positionTicks.clear();
        ranges.clear();
        results.clear();
        finishTick = 0;
    }
    void CreateMachine() {
        machine = CreateCaptureImageMachine(*f.model);
        ASSERT_NE(machine, nullptr);
    }
    bool RunCapture(DWORD timeoutMs = 600000) {
        if (!machine->Start()) return false;
        return f.loop.RunUntil([&] { return !results.empty(); }, timeoutMs);
    }
    DWORD LastWriteTick(const std::string& bytes) const {
        for (auto it = tap->writes.rbegin(); it != tap->writes.rend(); ++it)
            if (it->bytes == bytes) return it->tick;
        ADD_FAILURE() << "never written: " << bytes;
        return 0;
    }
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const auto& w : tap->writes) out.push_back(w.bytes);
        return out;
    }
    const Bytes* Image() const { return f.model->CapturedImage.Get().get(); }

    virtual void OnNotification(UINT msg, WPARAM wParam) {
        CModel& m = *f.model;
        if (msg == WM_CAPTURED_IMAGE) images.push_back(m.CapturedImage.Get());
        if (msg == WM_PROGRESS_RANGE) ranges.push_back(m.ProgressRange.Get());
        if (msg == WM_PROGRESS_POSITION) {
            positions.push_back(m.ProgressPosition.Get());
            positionTicks.push_back(GetTickCount());
            // The page draws from the block now: what it shows so far must be what the unit sent.
            const Bytes* image = Image();
            if (image != nullptr && !reference.empty()) {
                const size_t shown = kSimPixelOffset + m.ProgressPosition.Get();
                ASSERT_LE(shown, image->size());
                if (!std::equal(image->begin(), image->begin() + static_cast<std::ptrdiff_t>(shown), reference.begin()))
                    ++wrongDraws;
            }
        }
        if (msg == WM_MACHINE_FINISHED) {
            results.push_back(static_cast<DWORD>(wParam));
            finishTick = GetTickCount();
        }
        if (onNotification) onNotification(msg);
    }

    CModelFixture f;
    CRecordingWindow watcher;
    std::unique_ptr<CTappedLinkFactory> tap;
    ICaptureImageStateMachine* machine = nullptr;
    Bytes reference;  // what the unit sends, to compare each redraw with

    std::vector<BitmapFile> images;
    std::vector<DWORD> positions, positionTicks, ranges, results;
    DWORD finishTick = 0;
    int wrongDraws = 0;
    std::function<void(UINT)> onNotification;
};

// A consistent bitmap file: headers, `colours` table entries (and three masks with bit fields),
// rows of the stride the format has.
Bytes MakeBitmap(LONG width, LONG height, WORD bits, DWORD compression, DWORD colours, DWORD stride) {
    // Table entries and masks are all zero; for the layout just their number counts.
    return testbmp::MakeBitmap(width, height, bits, std::vector<std::uint32_t>(colours), stride, compression,
                               std::vector<DWORD>(compression == 3 ? 3 : 0));
}

// What the page draws from: rows rounded up to 4 bytes, the default colour count, and a file
// that is not exactly its own bfSize refused.
TEST(BitmapLayoutTest, RowsColoursAndSizeOfEachFormat) {
    struct Case {
        const char* what;
        struct {
            LONG width, height;
            WORD bits;
            DWORD compression = 0, colours, stride;
            long sizeChange = 0;  // bytes added to or cut from the well-formed file
        } file;
        // Expected of the layout read.
        struct {
            bool valid;
            DWORD colours;
        } read;
    } cases[] = {
        {.what = "1 bit, 33 wide",
         .file = {.width = 33, .height = 2, .bits = 1, .colours = 2, .stride = 8},
         .read = {.valid = true, .colours = 2}},
        {.what = "4 bits, 3 wide, top-down",
         .file = {.width = 3, .height = -5, .bits = 4, .colours = 16, .stride = 4},
         .read = {.valid = true, .colours = 16}},
        {.what = "8 bits, fewer colours used",
         .file = {.width = 7, .height = 3, .bits = 8, .colours = 10, .stride = 8},
         .read = {.valid = true, .colours = 10}},
        {.what = "24 bits, no table",
         .file = {.width = 5, .height = 2, .bits = 24, .colours = 0, .stride = 16},
         .read = {.valid = true, .colours = 0}},
        {.what = "16 bits with masks",
         .file = {.width = 3, .height = 3, .bits = 16, .compression = 3, .colours = 0, .stride = 8},
         .read = {.valid = true, .colours = 0}},
        {.what = "24 bits with masks",
         .file = {.width = 3, .height = 3, .bits = 24, .compression = 3, .colours = 0, .stride = 12},
         .read = {.valid = false, .colours = 0}},
        {.what = "one byte cut",
         .file = {.width = 7, .height = 3, .bits = 8, .colours = 10, .stride = 8, .sizeChange = -1},
         .read = {.valid = false, .colours = 0}},
        {.what = "one byte more",
         .file = {.width = 7, .height = 3, .bits = 8, .colours = 10, .stride = 8, .sizeChange = 1},
         .read = {.valid = false, .colours = 0}},
    };
    for (const Case& c : cases) {
        const auto& in = c.file;
        Bytes file = MakeBitmap(in.width, in.height, in.bits, in.compression, in.colours, in.stride);
        if (in.sizeChange < 0) file.pop_back();
        if (in.sizeChange > 0) file.push_back(0);
        const std::optional<BitmapLayout> layout = ReadBitmapLayout(file);
        ASSERT_EQ(layout.has_value(), c.read.valid) << c.what;
        if (!layout) continue;
        EXPECT_EQ(layout->stride, in.stride) << c.what;
        EXPECT_EQ(layout->colours, c.read.colours) << c.what;
        EXPECT_EQ(layout->height, static_cast<DWORD>(in.height < 0 ? -in.height : in.height)) << c.what;
        EXPECT_EQ(layout->bottomUp, in.height > 0) << c.what;
        EXPECT_EQ(layout->pixelOffset, file.size() - in.stride * layout->height) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Against the simulated unit.

class SimCaptureTest : public CaptureTestBase {
protected:
    void Connect(SimDeviceOptions options) {
        sim.Attach(options);
        f.Contact().Connect();
        ASSERT_TRUE(f.RunUntilIdle());
        ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        reference = MakeSimScreenBitmap(device->Revisions(), options.identity);
        ASSERT_EQ(reference.size(), kSimFileSize);
        CreateMachine();
        ClearRecord();
        tap->reads = tap->emptyReads = 0;
    }
    void TearDown() override {
        CaptureTestBase::TearDown();
        tap.reset();
        sim.links.reset();
        device.reset();
    }

    CSimUnitConnection sim{f, tap};
    std::unique_ptr<CJ3Device>& device = sim.device;
};

struct LineCase {
    DWORD speed;
    bool lineRate;
};

class SimCaptureLineTest : public SimCaptureTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SimCaptureLineTest, WholeImageArrivesAsSentWithProgressAtMostEvery512Bytes) {
    SimDeviceOptions options;
    options.startSpeed = GetParam().speed;
    options.lineRate = GetParam().lineRate;
    Connect(options);
    f.model->Trace.Set(1);  // the hex trace of every read must not disturb the reading

    ASSERT_TRUE(RunCapture());
    EXPECT_EQ(results, std::vector<DWORD>{0});
    ASSERT_NE(Image(), nullptr);
    EXPECT_TRUE(*Image() == reference) << "the captured file differs from the unit's bitmap";
    EXPECT_EQ(f.model->m_capturedImageBytes, kSimFileSize);
    ASSERT_EQ(images.size(), 2u);  // the old picture withdrawn, then the new block, once
    EXPECT_EQ(images[0], nullptr);
    EXPECT_EQ(images[1], f.model->CapturedImage.Get());
    EXPECT_EQ(wrongDraws, 0);

    EXPECT_EQ(ranges, std::vector<DWORD>{kSimPixelBytes});
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.front(), 0u);
    EXPECT_EQ(positions.back(), kSimPixelBytes);
    for (size_t i = 1; i + 1 < positions.size(); ++i) EXPECT_GT(positions[i], positions[i - 1] + 512) << i;
    if (GetParam().lineRate) {
        // Paced at 10 bits a byte, the last byte leaves once the whole file's wire time is up.
        const DWORD wire = (kSimFileSize - 1) * 10000 / GetParam().speed;
        const DWORD took = positionTicks.back() - LastWriteTick("#BMP;");
        EXPECT_GE(took, wire);
        EXPECT_LE(took, wire + 20);
        EXPECT_GT(positions.size(), kSimPixelBytes / 600);  // in many steps, not in one
        // Bytes arrive a few at a time: a read that finds nothing after each is pure cost.
        EXPECT_LT(tap->emptyReads, 20) << tap->reads << " reads";
    }

    // "AI0;" ends the run at once, without "IF;".
    const std::vector<std::string> writes = Writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(writes.end() - 2, writes.end()), (std::vector<std::string>{"#BMP;", "AI;"}));
    EXPECT_LT(finishTick - LastWriteTick("AI;"), 200u);
    EXPECT_TRUE(machine->IsFinished());
    EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CCaptureImageStateMachine::kTimerId));

    const std::optional<BitmapLayout> layout = ReadBitmapLayout(*Image());
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->width, 480u);
    EXPECT_EQ(layout->height, 272u);
    EXPECT_TRUE(layout->bottomUp);
    EXPECT_EQ(layout->bitCount, 8);
    EXPECT_EQ(layout->colours, 256u);
    EXPECT_EQ(layout->stride, 480u);
    EXPECT_EQ(layout->pixelOffset, kSimPixelOffset);
}

INSTANTIATE_TEST_SUITE_P(Lines, SimCaptureLineTest,
                         ::testing::Values(LineCase{38400, false}, LineCase{38400, true}, LineCase{19200, true},
                                           LineCase{4800, true}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             // Gives names such as 4800Paced. They have to be unique and made of
                             // letters and digits, or the test framework refuses them.
                             return std::to_string(info.param.speed) + (info.param.lineRate ? "Paced" : "AtOnce");
                         });

TEST_F(SimCaptureTest, TransceiverThatAsksForIfGetsItAndTheRunEndsOnItsAnswer) {
    SimDeviceOptions options;
    options.ai2 = true;
    Connect(options);
    ASSERT_TRUE(RunCapture());
    EXPECT_EQ(results, std::vector<DWORD>{0});
    const std::vector<std::string> writes = Writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(writes.end() - 3, writes.end()),
              (std::vector<std::string>{"#BMP;", "AI;", "IF;"}));
    // Below the 200 ms wait again, so the run ended on the answer to "IF;" and not on silence.
    EXPECT_LT(finishTick - LastWriteTick("IF;"), 200u);
    EXPECT_TRUE(*Image() == reference);
}

// The unit cannot be stopped once it sends the picture. A cancel that ended the run at once
// left it sending the rest (up to 270 s at 4800 bit/s), so the next job found a busy line: a
// capture started at once read the old picture's tail as its header, a contact found no unit.
TEST_F(SimCaptureTest, CancelDuringThePictureTakesTheRestSoTheNextJobFindsTheLineFree) {
    SimDeviceOptions options;
    options.lineRate = true;
    Connect(options);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return !positions.empty() && positions.back() >= 20000; }, 600000));
    ASSERT_FALSE(machine->IsFinished());
    EXPECT_FALSE(machine->Start());  // a second start changes nothing
    EXPECT_TRUE(machine->Cancel());
    EXPECT_FALSE(machine->IsFinished()) << "the rest of the picture is still on its way";
    ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 600000));
    EXPECT_EQ(results, std::vector<DWORD>{ERROR_CANCELLED});
    EXPECT_EQ(device->PendingOutput(), 0u) << "ended before the unit had sent the rest";
    EXPECT_EQ(tap->Count("AI;"), 0) << "a cancelled run asks nothing more";
    EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CCaptureImageStateMachine::kTimerId));
    EXPECT_FALSE(machine->Cancel());
    ClearRecord();
    ASSERT_TRUE(RunCapture());  // at once, with no wait for the line
    EXPECT_EQ(results, std::vector<DWORD>{0});
    EXPECT_TRUE(*Image() == reference);
}

// Another page asks for the unit while a cancelled capture still takes the rest of the picture:
// its contact polled "=;" at four speeds into the picture (heard by the unit as garbage, the rest
// of the picture read at the wrong speed). It now waits for the line and then finds the unit.
TEST_F(SimCaptureTest, ContactAskedForDuringTheDrainWaitsUntilTheLineIsFree) {
    SimDeviceOptions options;
    options.lineRate = true;
    Connect(options);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return !positions.empty() && positions.back() >= 20000; }, 600000));
    ASSERT_TRUE(machine->Cancel());
    const int pollsBefore = tap->Count("=;");
    const size_t shown = f.frame.shown.size();
    ASSERT_TRUE(f.Contact().Connect());
    EXPECT_TRUE(f.Contact().IsFinished()) << "the contact began while the unit was still sending";
    EXPECT_FALSE(CanSendText(*f.model, "TT1;")) << "the Command Tester would type into the picture";
    ASSERT_GT(f.frame.shown.size(), shown);
    // 131638 - 20000 bytes at most left at 38400 bit/s, 10 bits a byte.
    EXPECT_TRUE(std::regex_match(
        f.frame.shown.back(), std::regex("The J3 is finishing its picture \\(about (2[0-9]|3[0-4]) s\\); the contact "
                                         "follows once the line is free")))
        << f.frame.shown.back();
    // Then the contact runs, on a free line, and finds the unit at its first poll.
    ASSERT_TRUE(f.loop.RunUntil([&] { return tap->Count("=;") > pollsBefore && f.Contact().IsFinished(); }, 600000));
    EXPECT_EQ(results, std::vector<DWORD>{ERROR_CANCELLED});
    EXPECT_EQ(tap->Count("=;"), pollsBefore + 1) << "the contact searched for the unit at other speeds";
    EXPECT_GE(LastWriteTick("=;"), finishTick) << "a poll went out into the picture";
    EXPECT_EQ(f.model->m_port.GetSpeed(), 38400u);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_TRUE(CanSendText(*f.model, "TT1;"));
}

// A line that falls silent after a cancel ends the run half a second later, as cancelled, with
// the part that arrived kept and counted as incomplete.
TEST_F(SimCaptureTest, CancelledCaptureWhoseLineFallsSilentEndsAsCancelledWithThePartKept) {
    SimDeviceOptions options;
    options.lineRate = true;
    Connect(options);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return !positions.empty() && positions.back() >= 20000; }, 600000));
    EXPECT_TRUE(machine->Cancel());
    device->SetOutput({});  // the line goes dead
    const DWORD silentTick = GetTickCount();
    ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 600000));
    EXPECT_LE(finishTick - silentTick, 600u);
    EXPECT_EQ(results, std::vector<DWORD>{ERROR_CANCELLED}) << "no failure code over the cancel";
    const DWORD kept = f.model->m_capturedImageBytes;
    EXPECT_GE(kept, kSimPixelOffset + 20000);
    EXPECT_LT(kept, kSimFileSize);
    EXPECT_TRUE(std::equal(Image()->begin(), Image()->begin() + kept, reference.begin()));
}

TEST_F(SimCaptureTest, EachRunFillsANewBlockAndLeavesTheLastOneAlone) {
    Connect({});
    ASSERT_TRUE(RunCapture());
    const BitmapFile first = f.model->CapturedImage.Get();
    ASSERT_NE(first, nullptr);
    ClearRecord();
    ASSERT_TRUE(RunCapture());
    EXPECT_EQ(results, std::vector<DWORD>{0});
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0], nullptr);
    EXPECT_NE(images[1], first);
    EXPECT_TRUE(*first == reference);
    EXPECT_TRUE(*Image() == reference);
}

// ---------------------------------------------------------------------------------------------
// On a scripted line, where silence and failures are exact.

class ScriptedCaptureTest : public CaptureTestBase {
protected:
    // The answers are wired up before the port opens, so no command can meet a line without a
    // script. Setting the earlier picture notifies the watcher too, which is why the record is
    // cleared once more at the end.
    void SetUp() override {
        CaptureTestBase::SetUp();
        reference = MakeSimScreenBitmap(SimRevisions{}, "J3");
        ASSERT_EQ(reference.size(), kSimFileSize);
        tap = std::make_unique<CTappedLinkFactory>(links);
        f.model->m_port.SetLinkFactory(tap.get());
        links.respond = [this](const std::string& command) { return Answer(command); };
        ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
        CreateMachine();
        // A picture from an earlier capture.
        previous = std::make_shared<const Bytes>(Bytes{'B', 'M', 1, 2, 3});
        // Five bytes are no usable bitmap, but the tests just compare the pointer to see whether
        // the old picture was left in place.
        f.model->CapturedImage.Set(previous);
        ClearRecord();
    }
    // Looks at the members at the time of each command, so a test can change an answer between
    // runs without setting up the line again. An empty string means that the unit stays silent.
    std::string Answer(const std::string& command) {
        if (command == "#BMP;") return bitmapAnswer;
        if (command == "AI;") return aiAnswer;
        // A few answers at most, so that a host that keeps asking fails instead of hanging.
        if (command == "IF;") return ++ifAnswers <= 3 ? ifAnswer : std::string();
        return {};
    }
    CScriptedLink& Line() { return *links.current; }
    bool WaitForEnd(DWORD timeoutMs = 600000) {
        return f.loop.RunUntil([&] { return !results.empty(); }, timeoutMs);
    }

    CScriptedLinkFactory links;
    std::string bitmapAnswer = AsText(MakeSimScreenBitmap(SimRevisions{}, "J3"));
    std::string aiAnswer = "AI0;";
    std::string ifAnswer;
    int ifAnswers = 0;
    BitmapFile previous;
};

TEST_F(ScriptedCaptureTest, TransceiverAnswersDecideWhenTheRunEnds) {
    // An answer that settles the matter ends the run in the same tick. Silence, or an answer the
    // machine doesn't know, costs the full 200 ms after the last command. A second "AI2;" in reply
    // to "IF;" ends the run too, and no further "IF;" goes out.
    struct Case {
        const char* what;
        std::string ai, ifAnswer;
        bool ifSent;
        DWORD endsAfterLastSend;  // ms after the last command written
    } cases[] = {
        {"AI0", "AI0;", "", false, 0},
        {"ai0 in lower case", "ai0;", "", false, 0},
        {"AI2 then IF", "AI2;", "IF00014250000+00000000002000000;", true, 0},
        {"AI2 and IF silent", "AI2;", "", true, 200},
        {"no answer", "", "", false, 200},
        {"an answer that is neither", "?;", "", false, 200},
        {"IF answered with AI2 again", "AI2;", "AI2;", true, 0},
    };
    for (const Case& c : cases) {
        aiAnswer = c.ai;
        ifAnswer = c.ifAnswer;
        ifAnswers = 0;
        ClearRecord();
        tap->writes.clear();
        ASSERT_TRUE(RunCapture()) << c.what;
        EXPECT_EQ(results, std::vector<DWORD>{0}) << c.what;
        const std::vector<std::string> expected =
            c.ifSent ? std::vector<std::string>{"#BMP;", "AI;", "IF;"} : std::vector<std::string>{"#BMP;", "AI;"};
        EXPECT_EQ(Writes(), expected) << c.what;
        // Exact equality is possible because the scripted line answers in no time at all.
        EXPECT_EQ(finishTick - tap->writes.back().tick, c.endsAfterLastSend) << c.what;
        EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CCaptureImageStateMachine::kTimerId)) << c.what;
    }
}

TEST_F(ScriptedCaptureTest, UnitThatStopsMidImageEndsTheRun500MsAfterItsLastByte) {
    struct Case {
        const char* what;
        size_t sent;
        bool newBlock;  // else the earlier picture stays
    } cases[] = {
        {"inside the file header", 10, false},      {"file header only", 14, true},
        {"inside the colour table", 600, true},     {"inside the pixels", 50000, true},
        {"one byte short", kSimFileSize - 1, true},
    };
    for (const Case& c : cases) {
        f.model->m_capturedImageBytes = static_cast<DWORD>(previous->size());
        f.model->CapturedImage.Set(previous);
        bitmapAnswer = AsText(reference, 0, c.sent);
        ClearRecord();
        tap->writes.clear();
        f.frame.status.clear();
        ASSERT_TRUE(RunCapture()) << c.what;
        EXPECT_EQ(results, std::vector<DWORD>{J3_E_BITMAP_INCOMPLETE}) << c.what;
        EXPECT_EQ(finishTick - LastWriteTick("#BMP;"), 500u) << c.what;
        EXPECT_EQ(tap->Count("AI;"), 0) << c.what;
        if (!c.newBlock) {
            EXPECT_EQ(f.model->CapturedImage.Get(), previous) << c.what;
            EXPECT_EQ(f.model->m_capturedImageBytes, previous->size()) << c.what;
            EXPECT_TRUE(images.empty()) << c.what;
            continue;
        }
        // The partial picture stays, its missing bytes zero.
        ASSERT_NE(Image(), nullptr) << c.what;
        const Bytes& image = *Image();
        ASSERT_EQ(image.size(), kSimFileSize) << c.what;
        EXPECT_EQ(f.model->m_capturedImageBytes, c.sent) << c.what << ": counted as incomplete";
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(c.sent), reference.begin()))
            << c.what;
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(c.sent), image.end(), [](std::uint8_t b) {
            return b == 0;
        })) << c.what;
        if (c.sent > 14 && c.sent < kSimPixelOffset) {
            const std::string remain = Format(IDS_READING_BITMAP_HEADER, static_cast<DWORD>(kSimPixelOffset - c.sent));
            EXPECT_EQ(f.frame.status, std::vector<std::string>{remain}) << c.what;
        }
        if (c.sent > kSimPixelOffset) {
            EXPECT_EQ(ranges, std::vector<DWORD>{kSimPixelBytes}) << c.what;
            EXPECT_EQ(positions, (std::vector<DWORD>{0, static_cast<DWORD>(c.sent - kSimPixelOffset)})) << c.what;
        }
    }
}

// The header and the pixels in pieces: each gap may be up to 499 ms, the status line counts
// down the header, and progress moves only in steps of more than 512 bytes, and at the end.
TEST_F(ScriptedCaptureTest, PiecesEachRearmTheWaitAndProgressComesInSteps) {
    // With an empty answer the line sends nothing by itself, and the test delivers each piece by
    // hand.
    bitmapAnswer.clear();
    f.frame.status.clear();
    ASSERT_TRUE(machine->Start());
    size_t sent = 0;
    // Lets the gap pass first, delivers, then runs the loop for 0 ms so that the machine handles
    // the piece without the clock moving on.
    auto deliver = [&](size_t count, DWORD gapBefore) {
        f.loop.RunFor(gapBefore);
        Line().Deliver(AsText(reference, sent, sent + count));
        sent += count;
        f.loop.RunFor(0);
    };
    deliver(10, 0);
    // 499 ms is one less than the limit. Four pieces with such gaps take about 1.5 s in all, so
    // the run survives just because each piece starts the wait afresh.
    deliver(10, 499);   // the file header completes at 499 ms after the send
    deliver(100, 499);  // 120 bytes in
    deliver(kSimPixelOffset - 120, 499);
    // 1078 - 20 = 1058 and 1078 - 120 = 958. The first 10 bytes give no line, as the file header
    // is not complete yet, and the piece that completes the headers gives none either.
    EXPECT_EQ(f.frame.status, (std::vector<std::string>{Format(IDS_READING_BITMAP_HEADER, 1058u),
                                                        Format(IDS_READING_BITMAP_HEADER, 958u)}));
    EXPECT_EQ(positions, std::vector<DWORD>{0});
    EXPECT_EQ(ranges, std::vector<DWORD>{kSimPixelBytes});
    while (sent < reference.size()) deliver(std::min<size_t>(100, reference.size() - sent), 10);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(results, std::vector<DWORD>{0});
    EXPECT_TRUE(*Image() == reference);
    EXPECT_EQ(wrongDraws, 0);

    // Every sixth piece of 100 is more than 512 past the last step.
    std::vector<DWORD> expected{0};
    // Five pieces make 500 bytes, which is not more than 512, so the sixth brings the step to 600.
    // The last regular step is 217 x 600 = 130200, and the final 360 bytes are reported although
    // they are fewer than 512.
    for (DWORD at = 600; at < kSimPixelBytes; at += 600) expected.push_back(at);
    expected.push_back(kSimPixelBytes);
    EXPECT_EQ(positions, expected);
}

TEST_F(ScriptedCaptureTest, DamagedHeadersAreRefusedBeforeAnythingIsWrittenOrDrawn) {
    enum Where { Accepted, FileHeader, InfoHeader };
    struct Case {
        const char* what;
        size_t at;  // little-endian field to overwrite
        DWORD value;
        int size;
        Where refused;
    } cases[] = {
        {"plain picture", 0, 0x4D42, 2, Accepted},
        {"top-down rows", 22, static_cast<DWORD>(-272), 4, Accepted},
        {"not BM", 0, 0x5842, 2, FileHeader},
        {"size below the two headers", 2, 53, 4, FileHeader},
        {"size above the limit", 2, kMaxCapturedBitmapSize + 1, 4, FileHeader},
        {"size near 4 GiB", 2, 0xFFFFFFF0u, 4, FileHeader},
        {"pixels at the end of the file", 10, kSimFileSize, 4, FileHeader},
        {"pixels inside the info header", 10, 40, 4, FileHeader},
        {"info header smaller than 40", 14, 12, 4, InfoHeader},
        {"info header past the pixels", 14, 2000, 4, InfoHeader},
        {"no width", 18, 0, 4, InfoHeader},
        {"negative width", 18, static_cast<DWORD>(-480), 4, InfoHeader},
        {"width whose rows overflow", 18, 0x7FFFFFFF, 4, InfoHeader},
        {"no height", 22, 0, 4, InfoHeader},
        {"one row more than sent", 22, 273, 4, InfoHeader},
        {"most negative height", 22, 0x80000000u, 4, InfoHeader},
        {"two planes", 26, 2, 2, InfoHeader},
        {"7 bits a pixel", 28, 7, 2, InfoHeader},
        {"32 bits a pixel", 28, 32, 2, InfoHeader},
        {"run-length coded", 30, 1, 4, InfoHeader},
        {"more colours than 8 bits have", 46, 257, 4, InfoHeader},
    };
    for (const Case& c : cases) {
        Bytes sent = reference;
        PutLe(sent, c.at, c.value, c.size);
        bitmapAnswer = AsText(sent);
        f.model->CapturedImage.Set(previous);
        ClearRecord();
        tap->writes.clear();
        ASSERT_TRUE(RunCapture()) << c.what;
        const DWORD sendTick = LastWriteTick("#BMP;");
        switch (c.refused) {
            case Accepted:
                EXPECT_EQ(results, std::vector<DWORD>{0}) << c.what;
                ASSERT_NE(Image(), nullptr) << c.what;
                EXPECT_TRUE(*Image() == sent) << c.what;
                break;
            case FileHeader:
                EXPECT_EQ(results, std::vector<DWORD>{J3_E_BITMAP_INCOMPLETE}) << c.what;
                EXPECT_EQ(f.model->CapturedImage.Get(), previous) << c.what;
                EXPECT_TRUE(images.empty()) << c.what;
                // Without "BM" nothing is accepted and the wait runs out; a wrong size is refused at once.
                EXPECT_EQ(finishTick - sendTick, c.at == 0 ? 500u : 0u) << c.what;
                break;
            case InfoHeader:
                EXPECT_EQ(results, std::vector<DWORD>{J3_E_BITMAP_INCOMPLETE}) << c.what;
                EXPECT_EQ(f.model->CapturedImage.Get(), nullptr) << c.what;
                EXPECT_EQ(finishTick - sendTick, 0u) << c.what;
                EXPECT_TRUE(positions.empty()) << c.what;
                break;
        }
        if (c.refused != Accepted) {
            EXPECT_EQ(tap->Count("AI;"), 0) << c.what;
        }
    }
}

TEST_F(ScriptedCaptureTest, FailedWriteEndsTheRunWithItsSystemCode) {
    struct Case {
        const char* failing;
        bool imageComplete;
    } cases[] = {{"#BMP;", false}, {"AI;", true}, {"IF;", true}};
    aiAnswer = "AI2;";
    for (const Case& c : cases) {
        if (!f.model->m_port.IsOpen()) {
            ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
        }
        f.model->CapturedImage.Set(previous);
        ClearRecord();
        // The write before the failing one makes the line fail from then on.
        const std::string failing = c.failing;
        links.current->respond = [this, failing](const std::string& command) {
            const std::string answer = Answer(command);
            if ((failing == "AI;" && command == "#BMP;") || (failing == "IF;" && command == "AI;"))
                links.current->failWrites = true;
            return answer;
        };
        links.current->failWrites = failing == "#BMP;";
        ASSERT_TRUE(RunCapture()) << c.failing;
        EXPECT_EQ(results, std::vector<DWORD>{static_cast<DWORD>(EIO)}) << c.failing;
        if (c.imageComplete) {
            ASSERT_NE(Image(), nullptr) << c.failing;
            EXPECT_TRUE(*Image() == reference) << c.failing;
        } else {
            EXPECT_EQ(f.model->CapturedImage.Get(), previous) << c.failing;
        }
        EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CCaptureImageStateMachine::kTimerId)) << c.failing;
    }
}

// The page lets the machine go when it is hidden, which may happen while the machine is telling
// it something: the machine must not be touched afterwards, and its timer must go with it.
TEST_F(ScriptedCaptureTest, ReleasedWhileItTellsThePageTheMachineStopsCleanly) {
    struct Case {
        const char* what;
        UINT releaseOn;
        bool damagedInfoHeader;
    } cases[] = {
        {"at the new block", WM_CAPTURED_IMAGE, false},
        {"at the pixel progress", WM_PROGRESS_POSITION, false},
        {"when a damaged info header ends the run", WM_MACHINE_FINISHED, true},
    };
    for (const Case& c : cases) {
        if (!machine) CreateMachine();
        Bytes sent = reference;
        if (c.damagedInfoHeader) PutLe(sent, 28, 7, 2);
        bitmapAnswer.clear();
        ClearRecord();
        bool released = false;
        onNotification = [&](UINT msg) {
            const bool due = msg == c.releaseOn && (msg != WM_CAPTURED_IMAGE || f.model->CapturedImage.Get()) &&
                             (msg != WM_PROGRESS_POSITION || f.model->ProgressPosition.Get() > 0);
            if (!due || released) return;
            released = true;
            machine->Release();
            machine = nullptr;
        };
        ASSERT_TRUE(machine->Start()) << c.what;
        // The header and a first slice of the pixels, then the rest in two pieces.
        Line().Deliver(AsText(sent, 0, kSimPixelOffset + 1000));
        f.loop.RunFor(100);
        ASSERT_TRUE(released) << c.what;
        EXPECT_EQ(f.model->m_pTaskMachine, nullptr) << c.what;
        EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CCaptureImageStateMachine::kTimerId)) << c.what;
        f.frame.pageSerialEvents = 0;
        Line().Deliver(AsText(sent, kSimPixelOffset + 1000, kSimPixelOffset + 2000));
        f.loop.RunFor(1000);
        EXPECT_EQ(f.frame.pageSerialEvents, 1) << c.what;  // no machine runs: the page reads the port
        if (!c.damagedInfoHeader) {
            ASSERT_NE(Image(), nullptr) << c.what;  // the partial picture stays with the model
            EXPECT_EQ(Image()->size(), kSimFileSize) << c.what;
        }
        onNotification = nullptr;
        Line().incoming.clear();
    }
}

}  // namespace
