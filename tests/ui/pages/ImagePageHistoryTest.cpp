/*
 * Drives the capture page on a simulated unit through a finished capture, a save, a cancel and a
 * dead line, then checks what the attached in-memory history received. The records are matched by
 * index, so the order of the steps is the expected order. The dead line comes last because no
 * later capture could succeed on it.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>

#include "frontend/ServiceJob.h"
#include "support/MemoryHistory.h"
#include "ui/FrameCommands.h"
#include "ui/ImagePage.h"
#include "ui/pages/PageTestSupport.h"

// Each capture is recorded with how it ended, and each picture written to a file with the file.
TEST(ImagePageHistoryTest, CapturesAndTheFilesTheyWereSavedToAreRecorded) {
    CSimUnitFixture unit;
    CMemoryHistory history;
    AttachServiceHistory(unit.Model(), &history);
    SimDeviceOptions options;
    options.lineRate = true;  // the picture takes its 34 s of virtual time, so it can be cut short
    ASSERT_TRUE(unit.Connect(options));
    // Drops anything recorded while connecting, so index 0 is the first capture.
    history.records.clear();
    {
        // Declared before the page, which is given its address, so it is destroyed after it.
        CScriptedFileDialogs files;
        CShownPage<CImagePage> shown(unit, &files);
        CImagePage& page = shown.page;
        QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
        const std::string path = unit.home.Path() + "/screen.bmp";
        files.Choose(path);
        SendMessage(page.GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);

        QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
        // 30000 of the picture's 131638 bytes is under a quarter, so the cancel lands mid-capture.
        ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 30000; }));
        QTest::mouseClick(page.CancelButton(), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));  // the rest taken

        QTest::mouseClick(page.CaptureButton(), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil(unit, [&] { return unit.Model().ProgressPosition.Get() >= 30000; }));
        unit.conn.device->SetOutput({});  // the line goes dead
        ASSERT_TRUE(PumpUntil(unit, [&] { return page.CaptureButton()->isEnabled(); }));
    }
    // The history is destroyed before the unit, so the model must let go of it first.
    AttachServiceHistory(unit.Model(), nullptr);
    // Three captures and one save; a shorter list must stop here, before the indexing.
    ASSERT_EQ(history.records.size(), 4u);
    EXPECT_EQ(history.records[0].job, "capture");
    EXPECT_EQ(history.records[0].end, "success");
    EXPECT_EQ(history.records[1].job, "capture file");
    EXPECT_EQ(history.records[1].file, unit.home.Path() + "/screen.bmp");
    EXPECT_EQ(history.records[1].end, "success");
    EXPECT_EQ(history.records[2].end, "cancelled");
    EXPECT_EQ(history.records[3].end, "failed");
    EXPECT_EQ(history.records[3].code, "0xE2000200");
}
