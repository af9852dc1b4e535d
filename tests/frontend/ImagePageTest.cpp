/*
 * Checks how a captured screen picture is drawn, described and saved. The rule tests call the
 * functions directly on hand-built bitmaps and plain numbers. The fixture tests work on the model
 * of a simulated unit: a capture fills CapturedImage and the count of received bytes, and the two
 * together decide whether the picture counts as whole. Saving then runs in a fixed order, which
 * the tests follow with scripted boxes and a callable in place of the file dialog: a question if
 * the picture is partial, the dialog, then the file as BMP or PNG.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "frontend/ImagePage.h"
#include "frontend/PagesFixture.h"
#include "machines/CaptureImageStateMachine.h"
#include "sim/ScreenBitmap.h"
#include "support/BitmapFile.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

namespace fs = std::filesystem;
using testbmp::Bytes;
using testbmp::MakeBitmap;
using testbmp::PutLe;

// Stands in for the desktop's PNG writer, which the core cannot use: the picture's size and
// pixels, so a file written through it shows what it was given.
std::optional<std::vector<std::uint8_t>> EncodePngForTest(const RgbImage& image) {
    // Only the low byte of the width, the height and each pixel is kept, so a 480 by 272 picture
    // starts with P, N, G, 0xE0, 0x10. That is enough to recognise the file; pixels are compared
    // in full elsewhere.
    std::vector<std::uint8_t> out = {'P', 'N', 'G', static_cast<std::uint8_t>(image.width & 0xFF),
                                     static_cast<std::uint8_t>(image.height & 0xFF)};
    for (std::uint32_t pixel : image.pixels) out.push_back(static_cast<std::uint8_t>(pixel));
    return out;
}

TEST(ImagePageRenderTest, EachFormatDrawsItsPixelsTopRowFirst) {
    // 1 bit: 9 wide, 2 rows; the file's first row is the bottom one.
    Bytes one = MakeBitmap(9, 2, 1, {0x000000, 0xFFFFFF}, 4);
    // Each row takes 4 bytes, so the 8 pixel bytes end the file and the bottom row starts 8 from
    // the end. The highest bit of a byte is its leftmost pixel, so 0x80 lights x = 0.
    one[one.size() - 8] = 0x80;  // bottom row: first pixel white
    one[one.size() - 4] = 0x00;
    // Pixels 0 to 7 fill the row's first byte, so x = 8 is the top bit of the second one. This
    // catches a reader that stops after one byte or counts bits from the low end.
    one[one.size() - 3] = 0x80;  // top row: ninth pixel white
    // 4 bits, top-down: 3 wide, pixel values 1, 2, 0.
    Bytes four = MakeBitmap(3, -1, 4, {0x102030, 0xFF0000, 0x00FF00}, 4);
    // The high half of the byte comes first: 1 picks red, then 2 picks green. The third pixel
    // comes from the next byte, left at 0, and picks 0x102030.
    four[four.size() - 4] = 0x12;
    // 24 bits: one pixel, blue-green-red in the file.
    Bytes rgb = MakeBitmap(1, 1, 24, {}, 4);
    rgb[rgb.size() - 4] = 0x30, rgb[rgb.size() - 3] = 0x20, rgb[rgb.size() - 2] = 0x10;
    // 16 bits 5-6-5 by bit fields: pure green.
    Bytes sixteen = MakeBitmap(1, 1, 16, {}, 4, 3, {0xF800, 0x07E0, 0x001F});
    // 0x07E0 sets all six bits of the middle mask and none of the others. The full six bits must
    // widen to 0xFF, giving 0xFF00FF00.
    PutLe(sixteen, sixteen.size() - 4, 0x07E0, 2);

    // The cases hold references to the bitmaps above, so those must outlive the table. Coordinates
    // count from the top left, and the expected colours have an opaque 0xFF in the high byte.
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
    // The byte removed is padding at the end of the top row, where 9 pixels need only 2 of the 4
    // bytes. Every pixel is still there, yet a file shorter than its headers promise must be
    // refused.
    Bytes cut = one;
    cut.pop_back();
    EXPECT_FALSE(RenderBitmapFile(cut).has_value());
}

TEST(ImagePageRulesTest, EstimatesStatusAndTimeLeft) {
    for (DWORD speed : {4800u, 9600u, 19200u, 38400u, 57600u}) {
        // Counts the estimate lines enabled at this speed. The four lower speeds must each enable
        // exactly one line, and it must be the line for that speed; 57600 has no estimate, so none
        // may be enabled.
        int enabled = 0;
        for (size_t line = 0; line < kCaptureEstimates.size(); ++line) {
            const bool on = IsEstimateEnabled(line, speed);
            enabled += on;
            if (on) {
                EXPECT_EQ(kCaptureEstimates[line].speed, speed);
            }
        }
        EXPECT_EQ(enabled, speed == 57600 ? 0 : 1) << speed;
    }
    // Before the first pixel byte there is no progress text at all, rather than one saying that
    // everything remains. At 400 of 1000 the text gives the difference, 600.
    EXPECT_FALSE(CaptureProgressStatus(0, 1000).has_value());
    EXPECT_EQ(CaptureProgressStatus(400, 1000), "Reading pixel data, 600 bytes remain");
    // A byte costs ten bits on the line, so 38400 baud carries 3840 bytes a second and 130560 /
    // 3840 = 34. At 4800 baud it is 130560 / 480 = 272. A speed of 0 must give 0 instead of a
    // division by zero.
    EXPECT_EQ(CaptureSecondsLeft(130560, 38400), 34u);
    EXPECT_EQ(CaptureSecondsLeft(130560, 4800), 272u);
    EXPECT_EQ(CaptureSecondsLeft(100, 0), 0u);
    EXPECT_EQ(FormatTimeLeft(65), "1:05 left");
    EXPECT_TRUE(IsCaptureAvailable(3));
    EXPECT_FALSE(IsCaptureAvailable(2));
    EXPECT_FALSE(IsCaptureAvailable(0));
}

TEST(ImagePageRulesTest, OnlyPathsEndingInPngAreWrittenAsPng) {
    // The ending counts whatever its case, but it needs the dot and must close the whole path. So
    // "/p/png" and a folder named "p.png" do not qualify, while a bare ".png" does.
    const struct {
        const char* path;
        bool png;
    } cases[] = {{"/p/a.png", true},   {"/p/a.PNG", true},      {"/p/a.Png", true}, {"/p/a.bmp", false},
                 {"/p/png", false},    {"/p/a.png.bmp", false}, {".png", true},     {"", false},
                 {"/p/a.pngx", false}, {"/p.png/a", false}};
    for (const auto& c : cases) EXPECT_EQ(IsPngPath(c.path), c.png) << c.path;
}

// The unit's own biSizeImage may be 0 or stale; the file saved says how many pixel bytes it holds,
// and is otherwise the block as received.
TEST(ImagePageRulesTest, SavedBitmapCarriesItsPixelByteCountInBiSizeImage) {
    for (DWORD unitValue : {0u, 7u, 130560u}) {
        Bytes file = MakeBitmap(480, 272, 8, std::vector<std::uint32_t>(256, 0x123456), 480);
        // Offset 34 is biSizeImage: 14 bytes of file header plus 20 bytes into the info header,
        // stored low byte first.
        PutLe(file, 34, unitValue, 4);
        // A nonzero last pixel lets the comparison below notice if the tail of the picture is lost
        // or cleared.
        file[file.size() - 1] = 0x5A;
        const std::vector<std::uint8_t> saved = BitmapFileForSaving(file);
        ASSERT_EQ(saved.size(), file.size());
        // The headers and the 256-colour palette take 14 + 40 + 1024 = 1078 bytes, which leaves
        // 130560 pixel bytes, or 480 * 272. The result must be the same whatever the unit wrote
        // there.
        EXPECT_EQ(saved[34] | saved[35] << 8 | saved[36] << 16 | saved[37] << 24, 131638 - 1078) << unitValue;
        Bytes rest = saved;
        // Putting the unit's value back should restore the input exactly, which proves that only
        // these four bytes were touched.
        PutLe(rest, 34, unitValue, 4);
        EXPECT_EQ(rest, file) << "nothing else changes";
    }
    Bytes damaged = MakeBitmap(4, 1, 8, {}, 4);
    damaged.pop_back();  // no longer its own bfSize: nothing can be vouched for
    EXPECT_EQ(BitmapFileForSaving(damaged), damaged);
}

class ImagePageSaveTest : public ::testing::Test {
protected:
    // Paced at the line rate, so what the unit has not sent yet is not already queued.
    void SetUp() override {
        SimDeviceOptions options;
        options.lineRate = true;
        ASSERT_TRUE(unit.Connect(options));
    }
    // A capture of the simulated unit that stops after `keep` bytes of pixel data when given.
    void Capture(std::optional<size_t> keep = std::nullopt) {
        // The windows must be subscribed before Start so that no message is missed, and
        // unsubscribed before this function returns, because the window is a local object and the
        // model lives on.
        ICaptureImageStateMachine* machine = unit.Model().CreateCaptureImageMachine();
        ASSERT_NE(machine, nullptr);
        CRecordingWindow finished;
        unit.Model().MachineFinished.Subscribe(finished.GetHwnd());
        if (keep) {
            finished.onMessage = [&](UINT msg, WPARAM, LPARAM) {
                // The test is "at least" because a progress message need not land on the exact
                // count. Emptying the device's output drops the rest of the picture, and the
                // machine must then finish by itself.
                if (msg == WM_PROGRESS_POSITION && unit.Model().ProgressPosition.Get() >= *keep)
                    unit.conn.device->SetOutput({});
            };
            unit.Model().ProgressPosition.Subscribe(finished.GetHwnd());
        }
        ASSERT_TRUE(machine->Start());
        ASSERT_TRUE(unit.RunUntil([&] { return machine->IsFinished() != FALSE; }));
        unit.Model().ProgressPosition.Unsubscribe(finished.GetHwnd());
        unit.Model().MachineFinished.Unsubscribe(finished.GetHwnd());
    }
    CSimUnitFixture unit;
};

using ImagePageEndTest = ImagePageSaveTest;

// Never "Ready" after a capture that failed or was cut short: the line names what arrived, the
// failure and its code, and the same stands beside the picture.
TEST_F(ImagePageEndTest, EachEndIsToldWithItsCodeAndNeverAsReady) {
    CModel& model = unit.Model();
    // The expected lines below spell out "J3", so the connected unit must report that name.
    ASSERT_EQ(model.GetDeviceName(), "J3");
    ASSERT_EQ(model.m_port.GetSpeed(), 38400u);
    // The block is the size of a full 480 by 272 picture in 256 colours: 1078 + 130560 bytes. No
    // capture runs here; each case sets the model's state by hand.
    const auto picture = std::make_shared<const Bytes>(131638, 0);
    const std::string timeout = GetErrorText(J3_E_BITMAP_INCOMPLETE);
    // Each case says where it differs from a whole picture received and held, not copied.
    const struct Case {
        const char* what;
        DWORD result = 0;
        // The two flags differ: a picture from an earlier capture can still be held when this one
        // brought nothing. With held true and newPicture false, the line must say that no picture
        // was sent, although a complete one is in the model.
        bool held = true, newPicture = true;
        DWORD bytes = 131638;
        bool copied = false;
        std::string status, page;
    } cases[] = {
        {.what = "complete and copied", .copied = true, .status = LoadString(IDS_BITMAP_COPIED), .page = ""},
        {.what = "complete, clipboard refused",
         .status = LoadString(IDS_CAPTURE_NOT_COPIED),
         .page = LoadString(IDS_CAPTURE_NOT_COPIED)},
        {.what = "timed out in the pixels",
         .result = J3_E_BITMAP_INCOMPLETE,
         .bytes = 40000,
         .status = "Screen capture failed after 40000 of 131638 bytes; the picture is incomplete. Error 0xE2000200: " +
                   timeout,
         .page = ""},
        {.what = "no answer to #BMP;",
         .result = J3_E_BITMAP_INCOMPLETE,
         .newPicture = false,
         .status = "Screen capture failed: the J3 sent no picture. Error 0xE2000200: " + timeout,
         .page = ""},
        {.what = "write failed, nothing held",
         .result = EIO,
         .held = false,
         .newPicture = false,
         .bytes = 0,
         .status = "Screen capture failed: the J3 sent no picture: Input/output error (EIO)",
         .page = ""},
        {.what = "cancelled, the line silent in the pixels",
         .result = ERROR_CANCELLED,
         .bytes = 131638 - 38400,
         .status = "Screen capture cancelled after 93238 of 131638 bytes; the picture is incomplete",
         .page = ""},
        {.what = "cancelled, the rest taken",
         .result = ERROR_CANCELLED,
         .status = LoadString(IDS_CAPTURE_CANCELLED_WHOLE),
         .page = ""},
        {.what = "cancelled before the picture",
         .result = ERROR_CANCELLED,
         .newPicture = false,
         .status = LoadString(IDS_CAPTURE_CANCELLED_EARLY),
         .page = ""},
        {.what = "success claimed for half a picture",
         .bytes = 50000,
         .copied = true,
         .status = "Screen capture failed after 50000 of 131638 bytes; the picture is incomplete. Error 0xE2000200: " +
                   timeout,
         .page = ""},
    };
    for (const Case& c : cases) {
        model.CapturedImage.Set(c.held ? picture : nullptr);
        model.m_capturedImageBytes = c.bytes;
        const CResult result = CResult::FromOperation(c.result);
        const bool copy = ShouldCopyCapture(result, model);
        // A copy needs success, the full byte count and a held picture together. The half picture
        // reported as a success fails on its 50000 bytes, so it is not copied and its line still
        // reports the incomplete error.
        EXPECT_EQ(copy, c.result == 0 && c.bytes == 131638 && c.held) << c.what;
        const CaptureEnd end = JudgeCaptureEnd(result, model, c.newPicture, c.copied && copy);
        EXPECT_EQ(end.statusLine, c.status) << c.what;
        EXPECT_NE(end.statusLine, LoadString(IDS_READY)) << c.what;
        // An empty page in a case means the page repeats the status line. The one exception is the
        // copied picture, where the page line really is expected to be empty.
        const std::string page = c.page.empty() && c.status != LoadString(IDS_BITMAP_COPIED) ? c.status : c.page;
        EXPECT_EQ(end.pageLine, page) << c.what;
    }
}

// A cut-short picture is not saved as if it were whole: Save As asks first, and only a Yes writes
// the whole block with its zero-filled rest.
TEST_F(ImagePageSaveTest, PartialPictureIsSavedOnlyAfterTheUserSaysSoAndTheFolderFollowsEvenOnFailure) {
    Capture(2048);
    const BitmapFile image = unit.Model().CapturedImage.Get();
    ASSERT_TRUE(image);
    // The block has its full size although only part of it arrived, so the size alone cannot show
    // that a picture is partial.
    ASSERT_EQ(image->size(), 131638u);
    ASSERT_FALSE(IsCapturedImageComplete(unit.Model()));
    const std::string pictures = unit.home.Path() + "/Pictures";
    const std::string path = pictures + "/partial.bmp";
    std::vector<FileDialogRequest> asked;
    auto answer = [&](const std::string& p) {
        // The returned callable keeps its own copy of the path, since it is used after this call
        // has ended, while the requests are gathered in the shared list.
        return [&asked, p](const FileDialogRequest& r) {
            asked.push_back(r);
            return FileDialogAnswer{FileDialogAnswer::Outcome::Chosen, p};
        };
    };
    // No (the default answer): no dialog, no file.
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), answer(path), EncodePngForTest));
    ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
    EXPECT_EQ(unit.f.boxes.shown[0].caption, LoadString(IDS_INCOMPLETE_PICTURE_CAPTION));
    EXPECT_EQ(unit.f.boxes.shown[0].text,
              Format(IDS_SAVE_INCOMPLETE_PROMPT, unit.Model().m_capturedImageBytes, 131638u));
    // The low four bits select the buttons; masking them leaves the icon and the default button
    // out of the check.
    EXPECT_EQ(unit.f.boxes.shown[0].style & 0x0F, MB_YESNO);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(fs::exists(path));

    unit.f.boxes.answers = {IDYES};
    ASSERT_TRUE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), answer(path), EncodePngForTest));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].folder, pictures) << "no ImageFolder yet: the pictures folder";
    EXPECT_EQ(asked[0].defaultSuffix, "bmp");
    ASSERT_EQ(asked[0].filters.size(), 2u);
    EXPECT_EQ(asked[0].filters[0].pattern, "*.bmp");
    EXPECT_EQ(asked[0].filters[1].pattern, "*.png");
    std::ifstream in(path, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), {});
    // The file is compared with the block prepared for saving, not with the raw one, because
    // biSizeImage may differ between them.
    EXPECT_EQ(written, BitmapFileForSaving(*image));
    const Bytes sent = MakeSimScreenBitmap(unit.conn.device->Revisions(), "J3");
    ASSERT_EQ(sent.size(), written.size());
    // The headers and the first 2048 pixel bytes must match what the unit sends. Nothing is
    // checked from there up to 8192, since some more bytes can arrive before the output is cut.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 1078 + 2048, sent.begin()));
    EXPECT_TRUE(std::all_of(written.begin() + 1078 + 8192, written.end(), [](std::uint8_t b) { return b == 0; }))
        << "the rows never received are saved zero-filled";
    // Guards the check above: if the unit's own picture were zero in this range, finding zeros in
    // the file would prove nothing.
    EXPECT_FALSE(std::all_of(sent.begin() + 1078 + 8192, sent.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(unit.Model().ImageFolder.Get(), pictures);

    // A folder that cannot be written: the file class reports, and the folder follows all the same.
    const std::string bad = unit.home.Path() + "/missing/x.bmp";
    // The picture is still partial, so the question comes again and needs its own Yes before the
    // dialog opens. The write error is therefore the last box shown, not the first.
    unit.f.boxes.answers = {IDYES};
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), answer(bad), EncodePngForTest));
    EXPECT_EQ(asked.back().folder, pictures) << "the next dialog opens in ImageFolder";
    EXPECT_EQ(unit.Model().ImageFolder.Get(), unit.home.Path() + "/missing");
    ASSERT_FALSE(unit.f.boxes.shown.empty());
    EXPECT_EQ(unit.f.boxes.shown.back().caption, LoadString(IDS_IMAGE_WRITE_ERROR));
}

// A complete picture is saved without a question; a ".png" name gets the encoder's file of the
// drawn picture, and an encoder that fails writes nothing and says so.
TEST_F(ImagePageSaveTest, CompletePictureSavesWithoutAskingAndPngNamesGetThePngEncoding) {
    Capture();
    ASSERT_TRUE(IsCapturedImageComplete(unit.Model()));
    const std::string bmp = unit.home.Path() + "/screen.bmp";
    // The upper-case ending checks that the save itself, and not just the path rule, ignores case.
    const std::string png = unit.home.Path() + "/screen.PNG";
    std::vector<RgbImage> encoded;
    const PngEncoder encoder = [&](const RgbImage& image) -> std::optional<std::vector<std::uint8_t>> {
        encoded.push_back(image);
        return EncodePngForTest(image);
    };
    const auto choose = [](const std::string& p) {
        return [p](const FileDialogRequest&) { return FileDialogAnswer{FileDialogAnswer::Outcome::Chosen, p}; };
    };
    ASSERT_TRUE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), choose(bmp), encoder));
    EXPECT_TRUE(unit.f.boxes.shown.empty()) << "nothing to ask about a complete picture";
    EXPECT_TRUE(encoded.empty());
    EXPECT_EQ(fs::file_size(bmp), 131638u);

    ASSERT_TRUE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), choose(png), encoder));
    ASSERT_EQ(encoded.size(), 1u);
    // The held picture is drawn again here, apart from the save, to show that the encoder was
    // given exactly the drawn pixels.
    const std::optional<RgbImage> drawn = RenderBitmapFile(*unit.Model().CapturedImage.Get());
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(encoded[0].pixels, drawn->pixels);
    std::ifstream in(png, std::ios::binary);
    const Bytes written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, *EncodePngForTest(*drawn));

    const std::string refused = unit.home.Path() + "/refused.png";
    const PngEncoder failing = [](const RgbImage&) { return std::optional<std::vector<std::uint8_t>>{}; };
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), choose(refused), failing));
    EXPECT_FALSE(fs::exists(refused));
    // Neither of the earlier saves showed a box, so the single one here belongs to the failed
    // encoding. The same text must also reach the status line.
    ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
    EXPECT_EQ(unit.f.boxes.shown[0].text, Format(IDS_PNG_ENCODE_FAILED, refused));
    EXPECT_EQ(unit.f.frame.status.back(), Format(IDS_PNG_ENCODE_FAILED, refused));
}

TEST_F(ImagePageSaveTest, NothingHappensWithoutAPictureOrWhenTheDialogIsCancelled) {
    int asked = 0;
    const auto cancel = [&](const FileDialogRequest&) {
        ++asked;
        // A default-made answer stands for a cancelled dialog, with no path chosen.
        return FileDialogAnswer{};
    };
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), cancel, EncodePngForTest));
    EXPECT_EQ(asked, 0) << "no picture, no dialog";
    Capture();
    // Set to a known folder first, so the last check can show that cancelling leaves it alone,
    // unlike a failed write, which still moves it.
    unit.Model().ImageFolder.Set(unit.home.Path());
    EXPECT_FALSE(SaveCapturedImage(unit.Model(), unit.f.frame.GetHwnd(), cancel, EncodePngForTest));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(unit.Model().ImageFolder.Get(), unit.home.Path());
}

}  // namespace
