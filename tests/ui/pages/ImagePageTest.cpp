#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "frontend/ImagePage.h"
#include "sim/ScreenBitmap.h"
#include "support/ChildProcess.h"
#include "text/StringTable.h"
#include "ui/FrameCommands.h"
#include "ui/ImagePage.h"
#include "ui/pages/PageTestSupport.h"

namespace {

constexpr DWORD kPixelOffset = 1078;

class ImagePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SimDeviceOptions options;
        options.lineRate = true;  // rows arrive over the capture's 34 s of virtual time
        ASSERT_TRUE(unit.Connect(options));
        sent = MakeSimScreenBitmap(unit.conn.device->Revisions(), "J3");
        const std::optional<RgbImage> drawn = RenderBitmapFile(sent);
        ASSERT_TRUE(drawn.has_value());
        reference = *drawn;
        firstColour = 0xFF000000u | (std::uint32_t{sent[kBitmapInfoAt + 2]} << 16) |
                      (std::uint32_t{sent[kBitmapInfoAt + 1]} << 8) | sent[kBitmapInfoAt];
        QGuiApplication::clipboard()->clear();
    }
    static constexpr size_t kBitmapInfoAt = 14 + 40;  // the first colour-table entry

    // Pixels of one picture row as the page shows them, and as the unit's picture has them.
    std::vector<std::uint32_t> ShownRow(const CImagePage& page, int y) const {
        std::vector<std::uint32_t> row;
        for (int x = 0; x < 480; ++x) row.push_back(page.ShownImage().pixel(x, y));
        return row;
    }
    std::vector<std::uint32_t> SentRow(int y) const {
        return {reference.pixels.begin() + y * 480, reference.pixels.begin() + (y + 1) * 480};
    }
    bool StatusIs(UINT id) const {
        return !unit.f.frame.status.empty() && unit.f.frame.status.back() == LoadString(id);
    }

    CSimUnitFixture unit;
    std::vector<std::uint8_t> sent;
    RgbImage reference;
    std::uint32_t firstColour = 0;
};

// The rows received so far are drawn as they come; the rest stand in the first colour of the
// table; the finished picture goes to the clipboard.
TEST_F(ImagePageTest, RowsAreDrawnAsTheyArriveAndTheFinishedPictureIsCopied) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    EXPECT_EQ(page.ShownImage().size(), QSize(480, 272));
    EXPECT_TRUE(StatusIs(IDS_READY));
    ASSERT_TRUE(page.CaptureButton()->isEnabled());
    EXPECT_EQ(page.CaptureButton()->toolTip().toStdString(), LoadString(IDS_TIP_CAPTURE_IMAGE));
    // The file's rows run bottom-up: the bottom row comes first, the top row last.
    ASSERT_NE(SentRow(0), std::vector<std::uint32_t>(480, firstColour)) << "the top row must show the difference";

    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    EXPECT_FALSE(page.CaptureButton()->isEnabled());
    ASSERT_TRUE(PumpUntil(unit, [&] {
        return unit.Model().ProgressPosition.Get() >= unit.Model().ProgressRange.Get() / 2 &&
               unit.Model().ProgressRange.Get() != 0;
    }));
    EXPECT_EQ(ShownRow(page, 271), SentRow(271)) << "a row received is drawn";
    EXPECT_EQ(ShownRow(page, 0), std::vector<std::uint32_t>(480, firstColour)) << "a row not yet received";
    const DWORD remain = unit.Model().ProgressRange.Get() - unit.Model().ProgressPosition.Get();
    // The line follows a few times a second, not on every 512-byte step.
    unsigned shownRemain = 0;
    ASSERT_EQ(std::sscanf(unit.f.frame.status.back().c_str(), LoadString(IDS_READING_PIXEL_DATA).c_str(), &shownRemain),
              1)
        << unit.f.frame.status.back();
    EXPECT_GE(shownRemain, remain);
    EXPECT_LE(shownRemain - remain, 38400u / 10 / 4 + 512) << "at most a quarter second behind";
    EXPECT_GT(page.ProgressBar()->value(), 0);
    EXPECT_TRUE(page.TimeLeft()->text().endsWith(QStringLiteral(" left"))) << page.TimeLeft()->text().toStdString();
    EXPECT_FALSE(page.CaptureButton()->isEnabled());

    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(ShownRow(page, 0), SentRow(0));
    EXPECT_TRUE(StatusIs(IDS_BITMAP_COPIED));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(480, 272));
    EXPECT_EQ(copied.pixel(10, 0), reference.At(10, 0));

    // Another tab and back: the picture is drawn again from the model and the status is Ready.
    page.PageHidden();
    page.PageShown();
    EXPECT_EQ(ShownRow(page, 0), SentRow(0));
    EXPECT_TRUE(StatusIs(IDS_READY));
}

// A capture that stops in the pixel data says so with its code, on the status line and on the
// page, copies nothing, and Save As writes the partial picture only when told to.
TEST_F(ImagePageTest, StoppedCaptureTellsItsFailureAndSavesThePartOnlyWhenAsked) {
    CScriptedFileDialogs files;
    CShownPage<CImagePage> shown(unit, &files);
    CImagePage& page = shown.page;
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 40000; }));
    unit.conn.device->SetOutput({});  // the line goes dead
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    const std::string told = unit.f.frame.status.back();
    EXPECT_NE(told, LoadString(IDS_READY));
    EXPECT_NE(told.find("0xE2000200"), std::string::npos) << told;
    EXPECT_NE(told.find(" of 131638 bytes"), std::string::npos) << told;
    EXPECT_TRUE(page.Outcome()->isVisibleTo(&page));
    EXPECT_EQ(page.Outcome()->text().toStdString(), told);
    EXPECT_FALSE(page.CancelButton()->isEnabled());
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(clipboard == nullptr || !clipboard->hasImage()) << "nothing is copied";
    EXPECT_EQ(ShownRow(page, 271), SentRow(271));
    EXPECT_EQ(ShownRow(page, 0), std::vector<std::uint32_t>(480, firstColour));

    const std::string path = unit.home.Path() + "/Pictures/partial.bmp";
    files.Choose(path);
    SendMessage(page.GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);  // as the frame's File > Save As; No
    ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
    EXPECT_EQ(unit.f.boxes.shown[0].caption, LoadString(IDS_INCOMPLETE_PICTURE_CAPTION));
    EXPECT_TRUE(files.requests.empty());
    EXPECT_FALSE(std::filesystem::exists(path));
    unit.f.boxes.answers = {IDYES};
    SendMessage(page.GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].folder, unit.home.Path() + "/Pictures");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), sent.size());
    EXPECT_EQ(unit.Model().ImageFolder.Get(), unit.home.Path() + "/Pictures");
    CChildProcess python;
    ASSERT_TRUE(python.Start({"/usr/bin/python3", "-c",
                              "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                              "print(im.format, im.size[0], im.size[1], im.getpixel((5, 0)), im.getpixel((5, 271)))",
                              path}));
    EXPECT_EQ(python.Wait(60000), 0) << python.Stderr();
    const std::string expected =
        "BMP 480 272 0 " + std::to_string(sent[kPixelOffset + 5]) + "\n";  // top row never came; bottom row did
    EXPECT_EQ(python.Stdout(), expected);

    // The next capture starts with a clean page; on the dead line it gets no picture, and says so.
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    EXPECT_FALSE(page.Outcome()->isVisibleTo(&page));
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(unit.f.frame.status.back().rfind("Screen capture failed: the J3 sent no picture. Error 0xE2000200", 0),
              0u)
        << unit.f.frame.status.back();
    EXPECT_TRUE(page.Outcome()->isVisibleTo(&page));
    EXPECT_EQ(ShownRow(page, 271), SentRow(271)) << "the part received stays shown";
}

// Cancel, offered only while a capture runs, says at once that the unit sends the rest of the
// picture first and how long that takes, keeps the bar and time left moving, and ends the run as
// cancelled when the rest is in (the line is then free for the next job); nothing is copied.
TEST_F(ImagePageTest, CancelSaysTheRestIsTakenFirstAndEndsAsCancelledWhenItIsIn) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    EXPECT_FALSE(page.CancelButton()->isEnabled());
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    EXPECT_TRUE(page.CancelButton()->isEnabled());
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 30000; }));
    QTest::mouseClick(page.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(page.CaptureButton()->isEnabled()) << "the run goes on until the rest is in";
    EXPECT_FALSE(page.CancelButton()->isEnabled());
    const std::string cancelling = unit.f.frame.status.back();
    EXPECT_EQ(cancelling.rfind("Cancelling: the J3 cannot be stopped", 0), 0u) << cancelling;
    EXPECT_EQ(page.Outcome()->text().toStdString(), cancelling);
    const int barAtCancel = page.ProgressBar()->value();
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 90000; }));
    EXPECT_GT(page.ProgressBar()->value(), barAtCancel);
    EXPECT_EQ(unit.f.frame.status.back(), cancelling) << "no progress line over the cancel's";
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(unit.f.frame.status.back(), LoadString(IDS_CAPTURE_CANCELLED_WHOLE));
    EXPECT_EQ(page.Outcome()->text().toStdString(), LoadString(IDS_CAPTURE_CANCELLED_WHOLE));
    EXPECT_EQ(unit.conn.device->PendingOutput(), 0u);
    EXPECT_EQ(ShownRow(page, 0), SentRow(0));
    EXPECT_EQ(page.TimeLeft()->text(), QString());
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(clipboard == nullptr || !clipboard->hasImage()) << "nothing is copied";
}

// Leaving the page mid-capture deleted the machine while the unit went on sending: a capture
// started on coming back read the old picture's tail as its header and failed (0xE2000200).
// The cancelled machine now takes the rest; the page offers Capture again once it has.
TEST_F(ImagePageTest, PageLeftMidCaptureLetsTheRestArriveBeforeTheNextCapture) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 30000; }));
    page.PageHidden();  // another tab chosen
    page.PageShown();
    EXPECT_FALSE(page.CaptureButton()->isEnabled()) << "the unit still sends the last picture";
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(unit.conn.device->PendingOutput(), 0u);
    EXPECT_EQ(ShownRow(page, 0), SentRow(0)) << "the rest was taken into the picture";
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(unit.f.frame.status.back(), LoadString(IDS_BITMAP_COPIED));
    EXPECT_EQ(ShownRow(page, 0), SentRow(0));
    EXPECT_EQ(ShownRow(page, 271), SentRow(271));
}

// The progress values also serve the loaders: a page shown after a load has no full bar, no
// "0:00 left" and no pixel status before its own capture.
TEST_F(ImagePageTest, ProgressOfAnotherJobShowsNoCaptureProgress) {
    unit.Model().ProgressRange.Set(DWORD{4096});
    unit.Model().ProgressPosition.Set(DWORD{4096});
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    EXPECT_EQ(page.ProgressBar()->value(), page.ProgressBar()->minimum());
    EXPECT_EQ(page.TimeLeft()->text(), QString());
    EXPECT_TRUE(StatusIs(IDS_READY));
    unit.Model().ProgressPosition.Set(DWORD{2000});
    EXPECT_EQ(page.ProgressBar()->value(), page.ProgressBar()->minimum());
    EXPECT_EQ(page.TimeLeft()->text(), QString());
    EXPECT_TRUE(StatusIs(IDS_READY));
}

// Fit scales the picture into the page; 1:1 and 2x draw it at its size and twice it, scrolled.
TEST_F(ImagePageTest, ZoomFitsThePictureOrDrawsItAtOneOrTwoTimesItsSize) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    CImagePageView& view = *page.View();
    ASSERT_TRUE(page.ZoomAction(CaptureZoom::Fit)->isChecked());
    const QSize area = view.Area()->viewport()->size();
    const QRect fit = view.PictureRect();
    EXPECT_TRUE(fit.width() == area.width() || fit.height() == area.height()) << "touches two sides";
    EXPECT_LE(fit.width(), area.width());
    EXPECT_LE(fit.height(), area.height());
    EXPECT_NEAR(static_cast<double>(fit.width()) / fit.height(), 480.0 / 272.0, 0.02);

    page.ZoomAction(CaptureZoom::Double)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.Zoom(), CaptureZoom::Double);
    EXPECT_EQ(view.size(), QSize(960, 544));
    EXPECT_EQ(view.PictureRect(), QRect(0, 0, 960, 544));
    const QImage doubled = view.grab().toImage();
    EXPECT_EQ(doubled.pixel(101, 51), page.ShownImage().pixel(50, 25)) << "each pixel drawn 2 x 2";
    EXPECT_EQ(doubled.pixel(100, 50), page.ShownImage().pixel(50, 25));

    page.ZoomAction(CaptureZoom::Actual)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.size(), QSize(480, 272));
    EXPECT_EQ(view.grab().toImage().pixel(50, 25), page.ShownImage().pixel(50, 25));
    page.ZoomAction(CaptureZoom::Fit)->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.PictureRect(), fit);
}

// A ".png" name gets a PNG file of the picture that Pillow reads pixel for pixel.
TEST_F(ImagePageTest, SaveAsPngWritesThePictureAsPng) {
    CScriptedFileDialogs files;
    CShownPage<CImagePage> shown(unit, &files);
    CImagePage& page = shown.page;
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    const std::string path = unit.home.Path() + "/screen.png";
    files.Choose(path);
    SendMessage(page.GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);
    EXPECT_TRUE(unit.f.boxes.shown.empty());
    ASSERT_TRUE(std::filesystem::exists(path));
    CChildProcess python;
    ASSERT_TRUE(python.Start({"/usr/bin/python3", "-c",
                              "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                              "print(im.format if hasattr(im, 'format') else '', Image.open(sys.argv[1]).format, "
                              "im.size[0], im.size[1], '%02X%02X%02X' % im.getpixel((10, 0)), "
                              "'%02X%02X%02X' % im.getpixel((470, 271)))",
                              path}));
    EXPECT_EQ(python.Wait(60000), 0) << python.Stderr();
    const auto hex = [](std::uint32_t argb) {
        char text[8];
        std::snprintf(text, sizeof text, "%06X", argb & 0xFFFFFFu);
        return std::string(text);
    };
    EXPECT_EQ(python.Stdout(),
              "None PNG 480 272 " + hex(reference.At(10, 0)) + " " + hex(reference.At(470, 271)) + "\n");
}

TEST_F(ImagePageTest, EstimateLinesFollowTheSpeedAndTheButtonTheFirmwareStatus) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    const auto enabledLines = [&] {
        std::vector<int> on;
        for (size_t i = 0; i < kCaptureEstimates.size(); ++i)
            if (page.EstimateLine(i)->isEnabled()) on.push_back(static_cast<int>(kCaptureEstimates[i].speed));
        return on;
    };
    EXPECT_EQ(enabledLines(), std::vector<int>{38400});
    EXPECT_EQ(page.EstimateLine(3)->text(), QStringLiteral("34 seconds at 38400 bit/s"));
    for (DWORD speed : {9600u, 4800u, 19200u}) {
        unit.Model().SetPortSpeed(speed);
        unit.Model().PortSpeed.Fire(0, 0);
        EXPECT_EQ(enabledLines(), std::vector<int>{static_cast<int>(speed)});
    }
    unit.Model().FirmwareStatus.Set(CModelBase::FIRMWARE_BOOT_LOADER);
    EXPECT_FALSE(page.CaptureButton()->isEnabled());
    unit.Model().FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    EXPECT_TRUE(page.CaptureButton()->isEnabled());
}

}  // namespace
