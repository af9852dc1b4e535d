/*
 * Covers the capture page from pixel decoding to the saved file. The first tests call the
 * rendering and status functions with small hand-made inputs whose results can be worked out on
 * paper. The others run a capture on a simulated unit, then save the picture with a callback in
 * place of the file dialog, checking the file, the dialog request and the remembered folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "frontend/CapturePage.h"
#include "frontend/PagesFixture.h"
#include "machines/CaptureImageStateMachine.h"
#include "sim/ScreenBitmap.h"
#include "support/BitmapFile.h"
#include "text/StringTable.h"

namespace {

namespace fs = std::filesystem;
using testbmp::Bytes;
using testbmp::MakeBitmap;
using testbmp::PutLe;

TEST(CaptureRenderTest, EachFormatDrawsItsPixelsTopRowFirst) {
    // 1 bit: 9 wide, 2 rows; the file's first row is the bottom one.
    Bytes one = MakeBitmap(9, 2, 1, {0x000000, 0xFFFFFF}, 4);
    // Rows are padded to four bytes, so the two rows are the last eight bytes of the file. The
    // highest bit is the leftmost pixel: 0x80 in a row's first byte is x = 0, in its second byte x
    // = 8.
    one[one.size() - 8] = 0x80;  // bottom row: first pixel white
    one[one.size() - 4] = 0x00;
    one[one.size() - 3] = 0x80;  // top row: ninth pixel white
    // 4 bits, top-down: 3 wide, pixel values 1, 2, 0.
    Bytes four = MakeBitmap(3, -1, 4, {0x102030, 0xFF0000, 0x00FF00}, 4);
    // The high half of the byte is the left pixel, so this gives entries 1 and 2, red and green;
    // the third pixel is entry 0.
    four[four.size() - 4] = 0x12;
    // 24 bits: one pixel, blue-green-red in the file.
    Bytes rgb = MakeBitmap(1, 1, 24, {}, 4);
    rgb[rgb.size() - 4] = 0x30, rgb[rgb.size() - 3] = 0x20, rgb[rgb.size() - 2] = 0x10;
    // 16 bits 5-6-5 by bit fields: pure green.
    Bytes sixteen = MakeBitmap(1, 1, 16, {}, 4, 3, {0xF800, 0x07E0, 0x001F});
    // All six green bits are set, so 63 of 63 must become the full 0xFF and not a value just below
    // it.
    PutLe(sixteen, sixteen.size() - 4, 0x07E0, 2);

    // Coordinates count from the top left, so y = 1 is the bottom of two rows. Colours have alpha
    // in the top byte, 0xFF throughout. The table refers to the files without copying them.
    struct Case {
        const char* what;
        const Bytes& file;
        DWORD x, y;
        std::uint32_t colour;
    } cases[] = {
        {"1 bit bottom row", one, 0, 1, 0xFFFFFFFF}, {"1 bit top row", one, 8, 0, 0xFFFFFFFF},
        {"1 bit dark", one, 0, 0, 0xFF000000},       {"4 bits first", four, 0, 0, 0xFFFF0000},
        {"4 bits second", four, 1, 0, 0xFF00FF00},   {"4 bits third", four, 2, 0, 0xFF102030},
        {"24 bits", rgb, 0, 0, 0xFF102030},          {"16 bits 565", sixteen, 0, 0, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        const std::optional<RgbImage> image = RenderBitmapFile(c.file);
        ASSERT_TRUE(image.has_value()) << c.what;
        EXPECT_EQ(image->At(c.x, c.y), c.colour) << c.what;
    }
    Bytes cut = one;
    // The byte removed is mere padding of the last row, yet the file is refused as a whole.
    cut.pop_back();
    EXPECT_FALSE(RenderBitmapFile(cut).has_value());
}

TEST(CaptureRulesTest, EstimatesStatusAndTimeLeft) {
    for (DWORD speed : {4800u, 9600u, 19200u, 38400u, 57600u}) {
        int enabled = 0;
        for (size_t line = 0; line < kCaptureEstimates.size(); ++line) {
            const bool on = IsEstimateEnabled(line, speed);
            enabled += on;
            if (on) {
                EXPECT_EQ(kCaptureEstimates[line].speed, speed);
            }
        }
        // One estimate line matches each of the four slower speeds; 57600 has none.
        EXPECT_EQ(enabled, speed == 57600 ? 0 : 1) << speed;
    }
    EXPECT_FALSE(CaptureProgressStatus(0, 1000).has_value());
    // The first argument is what has arrived: 1000 - 400 leaves 600. With nothing received there
    // is no text at all.
    EXPECT_EQ(CaptureProgressStatus(400, 1000), "Reading pixel data, 600 bytes remain");
    // A byte takes ten bits on the line: 38400 / 10 = 3840 bytes a second, and 130560 / 3840 = 34.
    // At 4800 it is 130560 / 480 = 272. Speed 0 gives 0 instead of a division by zero.
    EXPECT_EQ(CaptureSecondsLeft(130560, 38400), 34u);
    EXPECT_EQ(CaptureSecondsLeft(130560, 4800), 272u);
    EXPECT_EQ(CaptureSecondsLeft(100, 0), 0u);
    EXPECT_EQ(FormatTimeLeft(65), "1:05 left");
    EXPECT_TRUE(IsCaptureAvailable(3));
    EXPECT_FALSE(IsCaptureAvailable(2));
    EXPECT_FALSE(IsCaptureAvailable(0));
    // The copied text needs result 0 and both flags; clearing the last flag or an incomplete
    // bitmap gives the ready text.
    EXPECT_EQ(CaptureFinishedStatusId(0, true, true), IDS_BITMAP_COPIED);
    EXPECT_EQ(CaptureFinishedStatusId(0, true, false), IDS_READY);
    EXPECT_EQ(CaptureFinishedStatusId(J3_E_BITMAP_INCOMPLETE, true, true), IDS_READY);
}

class CaptureSaveTest : public ::testing::Test {
protected:
    // Paced at the line rate, so what the unit has not sent yet is not already queued.
    void SetUp() override {
        SimDeviceOptions options;
        options.lineRate = true;
        ASSERT_TRUE(unit.Connect(options));
    }
    // A capture of the simulated unit that stops after `keep` bytes of pixel data when given.
    void Capture(std::optional<size_t> keep = std::nullopt) {
        ICaptureImageStateMachine* machine = unit.Model().CreateCaptureImageMachine();
        ASSERT_NE(machine, nullptr);
        CRecordingWindow finished;
        unit.Model().MachineFinished.Subscribe(finished.GetHwnd());
        if (keep) {
            // Once the progress reaches keep, the device's output is replaced by an empty one. The
            // remaining pixel data never arrives, and the machine has to finish without it.
            finished.onMessage = [&](UINT msg, WPARAM, LPARAM) {
                if (msg == WM_PROGRESS_POSITION && unit.Model().ProgressPosition.m_value >= *keep)
                    unit.conn.device->SetOutput({});
            };
            unit.Model().ProgressPosition.Subscribe(finished.GetHwnd());
        }
        ASSERT_TRUE(machine->Start());
        ASSERT_TRUE(unit.RunUntil([&] { return machine->IsFinished() != FALSE; }));
        // The window is local to this function, so the model must drop its handle before the
        // function returns.
        unit.Model().ProgressPosition.Unsubscribe(finished.GetHwnd());
        unit.Model().MachineFinished.Unsubscribe(finished.GetHwnd());
    }
    CSimUnitFixture unit;
};

TEST_F(CaptureSaveTest, PartialCaptureSavesTheWholeBlockAndTheFolderFollowsEvenOnFailure) {
    Capture(2048);
    const BitmapFile image = unit.Model().CapturedImage.m_value;
    ASSERT_TRUE(image);
    // The full size even though the capture stopped early: 1078 bytes ahead of the pixels and
    // 130560 bytes of pixel data.
    ASSERT_EQ(image->size(), 131638u);
    const std::string pictures = unit.home.Path() + "/Pictures";
    const std::string path = pictures + "/partial.bmp";
    std::vector<FileDialogRequest> asked;
    auto answer = [&](const std::string& p) {
        // The path is captured by value because the returned callback outlives the argument of
        // answer(); the list is shared by reference, so requests from both saves end up in it.
        return [&asked, p](const FileDialogRequest& r) {
            asked.push_back(r);
            return FileDialogAnswer{FileDialogAnswer::Outcome::Chosen, p};
        };
    };
    ASSERT_TRUE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), answer(path)));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, pictures) << "no ImageFolder yet: the pictures folder";
    EXPECT_EQ(asked[0].defaultSuffix, "bmp");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].pattern, "*.bmp");
    std::ifstream in(path, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, *image);
    const Bytes sent = MakeSimScreenBitmap(unit.conn.device->Revisions(), "J3");
    ASSERT_EQ(sent.size(), written.size());
    // The first 2048 pixel bytes must match what the unit sent, and zeros are required from 8192
    // on. The stretch between is not checked, as it may hold bytes that still came in around the
    // stop.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1078 + 2048, sent.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + 1078 + 8192, written.end(), [](std::uint8_t b) { return b == 0; }))
        << "the rows never received are saved zero-filled";
    // Shows that the unit's real picture is not zero in that range, without which the check above
    // would prove nothing.
    EXPECT_FALSE(std::all_of(sent.begin() + 1078 + 8192, sent.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(unit.Model().ImageFolder.m_value, pictures);

    // A folder that cannot be written: the file class reports, and the folder follows all the same.
    const std::string bad = unit.home.Path() + "/missing/x.bmp";
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), answer(bad)));
    // This request was made before the folder changed, so it still has the folder of the first
    // save.
    EXPECT_EQ(asked.back().folder, pictures) << "the next dialog opens in ImageFolder";
    EXPECT_EQ(unit.Model().ImageFolder.m_value, unit.home.Path() + "/missing");
    ASSERT_FALSE(unit.f.boxes.shown.empty());
    EXPECT_EQ(unit.f.boxes.shown.back().caption, LoadString(IDS_IMAGE_WRITE_ERROR));
}

TEST_F(CaptureSaveTest, NothingHappensWithoutAPictureOrWhenTheDialogIsCancelled) {
    int asked = 0;
    const auto cancel = [&](const FileDialogRequest&) {
        ++asked;
        // A default answer carries no chosen path and counts as cancelled.
        return FileDialogAnswer{};
    };
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), cancel));
    EXPECT_EQ(asked, 0) << "no picture, no dialog";
    Capture();
    // Set to a folder other than the pictures folder of a first save, so a cancelled dialog that
    // changed it would be noticed.
    unit.Model().ImageFolder.m_value = unit.home.Path();
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), cancel));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(unit.Model().ImageFolder.m_value, unit.home.Path());
}

}  // namespace
