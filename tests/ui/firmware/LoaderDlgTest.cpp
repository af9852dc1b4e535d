/*
 * Runs the MCU loader dialog against a simulated unit and checks what the user would see: exit
 * code, title, cursors, log, progress bar and rate text. Because the dialog's Run blocks until it
 * closes, a test hands callbacks to the driver first, then starts the run and checks the captured
 * values afterwards. The driver hears the model's progress and end notifications as window
 * messages and runs the callbacks from there. Exit code 1 goes with a completed load, 2 with a
 * cancelled or failed one.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <string>

#include "support/FirmwareFolderFixture.h"
#include "support/ModelFixture.h"
#include "support/SimUnitConnection.h"
#include "text/MessageTable.h"
#include "ui/LoaderDlg.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

namespace {

constexpr UINT kAct = WM_APP + 900;
constexpr UINT_PTR kGuardTimer = 77;

// Does things to the dialog from inside its modal run, the way a user's click arrives: posted,
// so it runs after the message being handled. A guard closes a run that would never end.
class CDialogDriver final : public CWindow {
public:
    explicit CDialogDriver(CModel& model) : m_model(model) {
        m_model.ProgressPosition.Subscribe(GetHwnd());
        m_model.MachineFinished.Subscribe(GetHwnd());
        // 14,400,000 ms, or four hours; the timer repeats until the destructor kills it.
        SetTimer(GetHwnd(), kGuardTimer, 4 * 3600 * 1000);
    }
    ~CDialogDriver() override {
        KillTimer(GetHwnd(), kGuardTimer);
        m_model.ProgressPosition.Unsubscribe(GetHwnd());
        m_model.MachineFinished.Unsubscribe(GetHwnd());
    }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        // Called directly inside the notification, not posted, so time spent here passes before
        // the position check below and before the dialog's later messages.
        if (msg == m_model.ProgressPosition.m_message && everyPosition) everyPosition();
        // Compares the model's current value, not the message parameters, and uses >= because the
        // position may step over the exact threshold.
        if (msg == m_model.ProgressPosition.m_message && atPosition && m_model.ProgressPosition.Get() >= position) {
            m_pending = std::move(atPosition);
            // A moved-from std::function has an unspecified state, so it is cleared explicitly;
            // that makes the callback fire once, though later positions also pass the threshold.
            atPosition = nullptr;
            PostMessage(GetHwnd(), kAct, 0, 0);
        } else if (msg == m_model.MachineFinished.m_message && atEnd) {
            m_pending = std::move(atEnd);
            atEnd = nullptr;
            PostMessage(GetHwnd(), kAct, 0, 0);
        } else if (msg == kAct && m_pending) {
            // Taken out of the member before the call, so a message handled in a nested loop
            // inside the action, such as a question box, cannot start it again.
            auto action = std::move(m_pending);
            m_pending = nullptr;
            action();
        } else if (msg == WM_TIMER && guard) {
            // Records the failure without throwing or returning, so the guard below still gets to
            // close the dialog.
            ADD_FAILURE() << "the dialog did not end";
            guard();
        }
        return 0;
    }

    DWORD position = 0;
    std::function<void()> everyPosition, atPosition, atEnd, guard;

private:
    CModel& m_model;
    std::function<void()> m_pending;
};

class LoaderDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        unit.Connect(options);
        f.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
    }
    // Runs the MCU dialog to its end; the guard answers Yes and clicks Cancel.
    int Run(CMcuLoaderDlg& dlg) {
        // Holds a reference to the dialog, which must therefore stay alive as long as messages can
        // reach the driver.
        driver.guard = [&] {
            f.boxes.answers = {IDYES};
            dlg.CancelButton()->click();
        };
        return dlg.Run();
    }
    std::string LogText(CMcuLoaderDlg& dlg) { return FromQt(dlg.LogView()->toPlainText()); }
    std::string LastLogLine(CMcuLoaderDlg& dlg) {
        // Splitting an empty text still gives one empty entry, so back() has an element even when
        // nothing was logged.
        const QStringList lines = dlg.LogView()->toPlainText().split('\n');
        return FromQt(lines.back());
    }

    SimDeviceOptions options;
    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFolderFixture folder;
    // Declared last and so destroyed first: its destructor still needs the model to unsubscribe
    // from.
    CDialogDriver driver{*f.model};
};

TEST_F(LoaderDlgTest, SuccessWithTraceOffClosesByItselfAndReleasesTheMachine) {
    CMcuLoaderDlg dlg(*f.model, nullptr, f.frame.GetHwnd());
    // The starting values are the opposite of what is expected, so the checks fail if the callback
    // never runs.
    int waitMidLoad = -1;
    Qt::CursorShape cursorMidLoad = Qt::ArrowCursor, cancelCursor = Qt::WaitCursor;
    bool visibleMidLoad = false;
    std::string titleMidLoad;
    driver.position = 0x2000;
    driver.atPosition = [&] {
        waitMidLoad = dlg.WaitCount();
        cursorMidLoad = dlg.cursor().shape();
        cancelCursor = dlg.CancelButton()->cursor().shape();
        visibleMidLoad = dlg.isVisible();
        titleMidLoad = FromQt(dlg.windowTitle());
    };

    EXPECT_EQ(Run(dlg), 1);
    EXPECT_TRUE(visibleMidLoad);
    EXPECT_EQ(titleMidLoad, "Sending MCU Firmware");
    EXPECT_EQ(waitMidLoad, 1);
    EXPECT_EQ(cursorMidLoad, Qt::WaitCursor);
    EXPECT_EQ(cancelCursor, Qt::ArrowCursor);
    EXPECT_EQ(dlg.WaitCount(), 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);
    // Revision 01.36 is held as the number 136, while the log expected below still names 01.35.
    EXPECT_EQ(f.model->McuRevision.Get(), 136u);
    EXPECT_EQ(dlg.ProgressBar()->maximum(), 0x5180);
    EXPECT_EQ(dlg.ProgressBar()->value(), 0x5180);
    EXPECT_EQ(LastLogLine(dlg), "MCU firmware load is complete");
    const std::string log = LogText(dlg);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.rfind("J3 Utility Revision ", 0), 0u);
    EXPECT_NE(log.find("\nJ3 MCU revision 01.35. RS-232 speed 38400 bit/s.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\n2609 packets in "), std::string::npos);
    EXPECT_EQ(log.find("Click \"Close\""), std::string::npos);
}

TEST_F(LoaderDlgTest, SuccessWithTraceOnStaysWithClose) {
    f.model->Trace.Set(1);
    CMcuLoaderDlg dlg(*f.model, nullptr, f.frame.GetHwnd());
    std::string buttonAtEnd, lastLineAtEnd;
    bool openAtEnd = false;
    driver.atEnd = [&] {
        buttonAtEnd = FromQt(dlg.CancelButton()->text());
        lastLineAtEnd = LastLogLine(dlg);
        openAtEnd = dlg.isVisible() && !dlg.RunState().HasEnded();
        // With trace on, nothing else closes the dialog; without this click the run would last
        // until the guard.
        dlg.CancelButton()->click();
    };
    EXPECT_EQ(Run(dlg), 1);
    EXPECT_TRUE(openAtEnd);
    EXPECT_EQ(buttonAtEnd, "Close");
    EXPECT_EQ(lastLineAtEnd, "Click \"Close\" to close this window");
    // No question once the load has ended.
    EXPECT_TRUE(f.boxes.shown.empty());
    EXPECT_NE(LogText(dlg).find(" Send "), std::string::npos) << "trace lines are shown";
}

TEST_F(LoaderDlgTest, ConfirmedCloseMidLoadEndsWithTwoAndReleasesTheMachine) {
    CMcuLoaderDlg dlg(*f.model, nullptr, f.frame.GetHwnd());
    size_t writesAtClose = 0;
    driver.position = 0x1000;
    driver.atPosition = [&] {
        // Set before close(), which raises the question that takes this answer.
        f.boxes.answers = {IDYES};
        writesAtClose = unit.tap->writes.size();
        // The title bar's close box is the same request as the button.
        dlg.close();
    };
    EXPECT_EQ(Run(dlg), 2);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "Critical Operation in Progress");
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);
    EXPECT_FALSE(dlg.isVisible());
    // The condition is never true, so the loop runs the full 60000 ms and gives any leftover timer
    // its chance to send.
    f.loop.RunUntil([] { return false; }, 60000);
    EXPECT_EQ(unit.tap->writes.size(), writesAtClose) << "a released machine sends nothing more";
    EXPECT_EQ(LogText(dlg).find("verification"), std::string::npos);
    EXPECT_LT(dlg.ProgressBar()->value(), 0x5180);
}

class LoaderDlgRejectTest : public LoaderDlgTest {
protected:
    // Replaces the base setup without calling it, so the unit is connected once, with the reject
    // option.
    void SetUp() override {
        unit.Connect(options, {}, "reject=0x200");
        f.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
    }
};

TEST_F(LoaderDlgRejectTest, EveryPacketRejectedShowsTheErrorAndReloadAndStays) {
    CMcuLoaderDlg dlg(*f.model, nullptr, f.frame.GetHwnd());
    bool openAtEnd = false;
    driver.atEnd = [&] {
        openAtEnd = dlg.isVisible();
        dlg.CancelButton()->click();
    };
    // Clicking Close after a failed load keeps the failure's result, the same 2 as a confirmed
    // cancel.
    EXPECT_EQ(Run(dlg), 2);
    EXPECT_TRUE(openAtEnd);
    const std::string log = LogText(dlg);
    // The newlines on both sides require the error to stand on a line of its own.
    EXPECT_NE(log.find("\nError code 0xE2000044: Retry limit has been exhausted\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\nMCU verification failed. Reload MCU.\n"), std::string::npos);
    EXPECT_EQ(LastLogLine(dlg), "Click \"Close\" to close this window");
    EXPECT_NE(log.find("Total number of retries was "), std::string::npos);
    EXPECT_EQ(FromQt(dlg.CancelButton()->text()), "Close");
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);
}

TEST_F(LoaderDlgTest, RateAndTimeLeftUnderTheBarAndTheSummaryAtTheEnd) {
    CMcuLoaderDlg dlg(*f.model, nullptr, f.frame.GetHwnd());
    // Each packet takes its wire time at 38400 bit/s, about 35 ms, as on a real line.
    driver.everyPosition = [&] { f.loop.Sleep(35); };
    std::string rateMidLoad;
    // The position moves by 8 for each 128-byte packet: 0x2000 is 8192, and 8192 / 8 = 1024
    // packets. At 35 ms each, the remaining 1584 need about 55.4 s, shown as 56.
    driver.position = 0x2000;
    driver.atPosition = [&] { rateMidLoad = FromQt(dlg.RateLabel()->text()); };
    EXPECT_EQ(Run(dlg), 1);
    // A quarter of the way: 1024 packets of 128 bytes in 35.8 s; 1584 to go.
    EXPECT_EQ(rateMidLoad, "3.7 kB/s, 29 packets/s, 56 s left");
    const std::string summary = dlg.RunState().Meter().SummaryText();
    // 2609 packets at 35 ms make 91.3 s; 2609 * 128 = 333952 bytes over that time is about 3657
    // bytes/s.
    EXPECT_EQ(summary, "2609 packets in 91 s, 3.7 kB/s");
    EXPECT_NE(LogText(dlg).find("\n" + summary + "\n"), std::string::npos);
}

}  // namespace
