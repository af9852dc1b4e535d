#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "frontend/CapturePage.h"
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
        return unit.Model().ProgressPosition.m_value >= unit.Model().ProgressRange.m_value / 2 &&
               unit.Model().ProgressRange.m_value != 0;
    }));
    EXPECT_EQ(ShownRow(page, 271), SentRow(271)) << "a row received is drawn";
    EXPECT_EQ(ShownRow(page, 0), std::vector<std::uint32_t>(480, firstColour)) << "a row not yet received";
    const DWORD remain = unit.Model().ProgressRange.m_value - unit.Model().ProgressPosition.m_value;
    EXPECT_EQ(unit.f.frame.status.back(), Format(IDS_READING_PIXEL_DATA, remain));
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

// A capture that stops in the pixel data leaves the partial picture and copies nothing; Save As
// writes the whole zero-filled block, which Pillow opens.
TEST_F(ImagePageTest, StoppedCaptureLeavesThePartialPictureWhichSaveAsWritesWhole) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.m_value >= 40000; }));
    unit.conn.device->SetOutput({});  // the line goes dead
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_TRUE(StatusIs(IDS_READY));
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(clipboard == nullptr || !clipboard->hasImage()) << "nothing is copied";
    EXPECT_EQ(ShownRow(page, 271), SentRow(271));
    EXPECT_EQ(ShownRow(page, 0), std::vector<std::uint32_t>(480, firstColour));

    CScriptedFileDialogs files;
    const std::string path = unit.home.Path() + "/Pictures/partial.bmp";
    files.Choose(path);
    SendMessage(page.GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);  // as the frame's File > Save As
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].folder, unit.home.Path() + "/Pictures");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), sent.size());
    EXPECT_EQ(unit.Model().ImageFolder.m_value, unit.home.Path() + "/Pictures");
    CChildProcess python;
    ASSERT_TRUE(python.Start({"/usr/bin/python3", "-c",
                              "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                              "print(im.format, im.size[0], im.size[1], im.getpixel((5, 0)), im.getpixel((5, 271)))",
                              path}));
    EXPECT_EQ(python.Wait(60000), 0) << python.Stderr();
    const std::string expected =
        "BMP 480 272 0 " + std::to_string(sent[kPixelOffset + 5]) + "\n";  // top row never came; bottom row did
    EXPECT_EQ(python.Stdout(), expected);
}

// Another tab during a capture lets the machine go; the part received stays in the model and is
// drawn again when the page comes back, ready for a new capture.
TEST_F(ImagePageTest, HidingThePageMidCaptureReleasesTheMachineAndKeepsThePicture) {
    CShownPage<CImagePage> shown(unit);
    CImagePage& page = shown.page;
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.m_value >= 20000; }));
    page.PageHidden();
    EXPECT_EQ(unit.Model().m_pTaskMachine, nullptr);
    ASSERT_TRUE(unit.Model().CapturedImage.m_value);
    // Nothing of the released run may act while the unit sends the rest of its picture.
    ASSERT_TRUE(unit.RunUntil([&] { return unit.conn.device->PendingOutput() == 0; }));
    unit.RunUntil([] { return false; }, 1000);
    page.PageShown();
    EXPECT_EQ(ShownRow(page, 271), SentRow(271));
    EXPECT_EQ(ShownRow(page, 0), std::vector<std::uint32_t>(480, firstColour));
    EXPECT_TRUE(StatusIs(IDS_READY));
    ASSERT_TRUE(page.CaptureButton()->isEnabled());
    QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    EXPECT_EQ(ShownRow(page, 0), SentRow(0));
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
