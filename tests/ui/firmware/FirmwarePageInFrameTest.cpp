/*
 * Runs the firmware page inside the real main frame, on a simulated port. The tests follow what
 * passes between the two: F1 to the help window, status lines from the frame to the page's log,
 * and a machine's end to the status bar. Each begins with ShowFirmwarePage, which lets the start
 * and the showing settle first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTextBrowser>
#include <string>

#include "text/Messages.h"
#include "ui/FirmwarePage.h"
#include "ui/Help.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"
#include "ui/TabView.h"
#include "ui_shell/FrameFixture.h"

namespace {

class FirmwarePageInFrameTest : public ::testing::Test, public CFrameFixture {
protected:
    CFirmwarePage& ShowFirmwarePage() {
        // The port is written before Start so that the frame finds it in the settings when it
        // comes up.
        settings.Write("", "Port", std::string("sim0"));
        CMainFrame& f = Start();
        EXPECT_TRUE(RunUntilIdle());
        f.TabView()->SelectPage(CTabView::FIRMWARE_PAGE);
        // Showing the page can start a contact of its own; it has to end before a test looks at
        // the log or the status bar.
        EXPECT_TRUE(RunUntilIdle());
        return *dynamic_cast<CFirmwarePage*>(f.TabView()->Page(CTabView::FIRMWARE_PAGE));
    }
};

TEST_F(FirmwarePageInFrameTest, F1OnThePageOpensItsHelpTopic) {
    CFirmwarePage& page = ShowFirmwarePage();
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // The key goes to the widget with the focus, so the topic has to be found from a child of the
    // page. Focus needs the active window, hence the wait above.
    page.FolderEdit()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    EXPECT_EQ(CurrentHelpWindow()->Browser()->source().fileName(), "Firmware.htm");
    for (const auto& box : boxes.shown) EXPECT_NE(box.caption, "Help Error") << box.text;
    CurrentHelpWindow()->close();
}

TEST_F(FirmwarePageInFrameTest, StatusLinesReachTheLogWithTheTimeAndTheLogKeepsItsNewestLines) {
    CFirmwarePage& page = ShowFirmwarePage();
    SendTextMessage(frame->GetHwnd(), WM_STATUS_LINE, "a status line");
    const QStringList lines = page.Log()->toPlainText().split('\n');
    ASSERT_FALSE(lines.isEmpty());
    const std::string last = FromQt(lines.back());
    // "hh:mm:ss " takes 9 characters and "a status line" 13, so the line is 22 long.
    ASSERT_EQ(last.size(), 9 + 13u) << last;
    EXPECT_EQ(last.substr(9), "a status line");
    EXPECT_TRUE(last[2] == ':' && last[5] == ':' && last[8] == ' ') << last;

    // Past 0x200000 characters the oldest lines make room.
    const std::string filler(1000, 'x');
    // The filler alone is 2200 * 1000 = 2,200,000 characters, more than the limit of 0x200000 =
    // 2,097,152, so the first lines have to go.
    for (int i = 0; i < 2200; ++i) SendTextMessage(page.GetHwnd(), WM_PAGE_LOG, filler + std::to_string(i));
    EXPECT_LE(page.Log()->document()->characterCount(), 0x200000);
    const QString text = page.Log()->toPlainText();
    EXPECT_TRUE(text.endsWith(ToQt(filler + "2199")));
    EXPECT_FALSE(text.contains(QStringLiteral("a status line")));
}

// Every machine's end wrote "Ready" into the page's log, and a failed one put "Ready" over its
// own report on the status bar. A good end sets the bar alone; a failed one leaves the bar.
TEST_F(FirmwarePageInFrameTest, MachineEndSetsOnlyTheStatusBarAndNeverReadyAfterAFailure) {
    CFirmwarePage& page = ShowFirmwarePage();
    SendTextMessage(frame->GetHwnd(), WM_STATUS_LINE, "Error code 0xE2000044: Retry limit has been exhausted");
    const QString logBefore = page.Log()->toPlainText();
    // A result other than 0 is a failure and leaves the error text on the bar; the 0 fired next
    // replaces it with "Ready".
    Model().MachineFinished.Fire(0xE2000044);
    EXPECT_EQ(FromQt(frame->StatusText()), "Error code 0xE2000044: Retry limit has been exhausted");
    Model().MachineFinished.Fire(0);
    EXPECT_EQ(FromQt(frame->StatusText()), "Ready");
    EXPECT_EQ(page.Log()->toPlainText(), logBefore);
}

}  // namespace
