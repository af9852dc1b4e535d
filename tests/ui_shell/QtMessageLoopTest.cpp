/*
 * Checks posting, timers, nested waits and sleeping on a message loop built on Qt, with a
 * CRecordingWindow noting what arrives. The fixture installs the loop through a scope object,
 * after which free functions such as PostMessage and SetTimer work on it. Messages wait until
 * something runs events, either RunUntil with a condition and a time limit or a dialog's exec. The
 * limits of 10000 ms only bound a failing test; what did not happen is shown by a later timer or
 * message that did.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "support/RecordingWindow.h"
#include "ui/QtMessageLoop.h"

namespace {

class QtMessageLoopTest : public ::testing::Test {
protected:
    CQtMessageLoop loop;
    // The order of these members matters: the loop is installed before the window is created and
    // stays installed until the window is destroyed.
    CMessageLoopScope scope{loop};
    CRecordingWindow window;

    size_t Timers(UINT_PTR id) const {
        size_t n = 0;
        // Adds 1 for a tick of this timer and 0 for anything else, as the comparison is converted
        // to a number.
        for (const auto& r : window.received) n += r.msg == WM_TIMER && r.wParam == id;
        return n;
    }
};

TEST_F(QtMessageLoopTest, MessagesPostedFromOtherThreadsArriveInOrderOnTheGuiThread) {
    std::vector<std::thread::id> threads;
    window.onMessage = [&](UINT, WPARAM, LPARAM) { threads.push_back(std::this_thread::get_id()); };
    std::thread poster([&] {
        for (WPARAM i = 0; i < 50; ++i) EXPECT_TRUE(PostMessage(window.GetHwnd(), WM_APP + 16, i, 7));
    });
    // All fifty messages are queued before the loop runs, so the poster never overlaps with the
    // handler.
    poster.join();
    ASSERT_TRUE(loop.RunUntil([&] { return window.received.size() == 50; }, 10000));
    for (WPARAM i = 0; i < 50; ++i) {
        EXPECT_EQ(window.received[i].wParam, i);
        EXPECT_EQ(window.received[i].lParam, 7);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TEST_F(QtMessageLoopTest, MessageToAWindowThatHasGoneIsDropped) {
    auto gone = std::make_unique<CRecordingWindow>();
    PostMessage(gone->GetHwnd(), WM_APP + 1, 0, 0);
    // Queued behind the message to the doomed window, so its arrival shows that the loop got past
    // that one.
    PostMessage(window.GetHwnd(), WM_APP + 2, 0, 0);
    gone.reset();
    ASSERT_TRUE(loop.RunUntil([&] { return window.Count(WM_APP + 2) == 1; }, 10000));
}

TEST_F(QtMessageLoopTest, TimerIsPeriodicUntilKilled) {
    SetTimer(window.GetHwnd(), 6, 5);
    ASSERT_TRUE(loop.RunUntil([&] { return Timers(6) >= 3; }, 10000));
    EXPECT_TRUE(KillTimer(window.GetHwnd(), 6));
    EXPECT_FALSE(loop.HasTimer(window.GetHwnd(), 6));
    EXPECT_FALSE(KillTimer(window.GetHwnd(), 6));
    // A later timer proves time went on without the killed one.
    const size_t fired = Timers(6);
    // In 50 ms a surviving 5 ms timer would tick about ten times, so an unchanged count shows it
    // is dead.
    SetTimer(window.GetHwnd(), 7, 50);
    ASSERT_TRUE(loop.RunUntil([&] { return Timers(7) == 1; }, 10000));
    EXPECT_EQ(Timers(6), fired);
}

TEST_F(QtMessageLoopTest, SettingATimerIdAgainReplacesIt) {
    SetTimer(window.GetHwnd(), 23, 10);
    SetTimer(window.GetHwnd(), 23, 600000);
    SetTimer(window.GetHwnd(), 24, 100);  // would come after the replaced timer's first tick
    ASSERT_TRUE(loop.RunUntil([&] { return Timers(24) == 1; }, 10000));
    // The first setting would have ticked after 10 ms; the second, of ten minutes, is still
    // waiting.
    EXPECT_EQ(Timers(23), 0u);
    EXPECT_TRUE(loop.HasTimer(window.GetHwnd(), 23));
}

TEST_F(QtMessageLoopTest, TimersAreKeptPerWindowAndDroppedWithTheWindow) {
    auto other = std::make_unique<CRecordingWindow>();
    // Both windows use id 6, so destroying one must remove its timer without touching the other's.
    SetTimer(other->GetHwnd(), 6, 10);
    SetTimer(window.GetHwnd(), 6, 30);
    EXPECT_TRUE(loop.HasTimer(other->GetHwnd(), 6));
    // Saved now, because the window can no longer be asked once it is destroyed.
    const HWND otherHandle = other->GetHwnd();
    other.reset();
    EXPECT_FALSE(loop.HasTimer(otherHandle, 6));
    ASSERT_TRUE(loop.RunUntil([&] { return Timers(6) == 2; }, 10000));
}

TEST_F(QtMessageLoopTest, HandlerMayKillOrReplaceItsOwnTimer) {
    int ticks = 0;
    window.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        if (msg != WM_TIMER || id != 10) return;
        // The first tick replaces the timer from within its own handler and the second kills it,
        // so exactly two ticks are expected although 150 ms leaves room for about thirty.
        if (++ticks == 1)
            SetTimer(window.GetHwnd(), 10, 5);
        else
            KillTimer(window.GetHwnd(), 10);
    };
    SetTimer(window.GetHwnd(), 10, 5);
    SetTimer(window.GetHwnd(), 11, 150);
    ASSERT_TRUE(loop.RunUntil([&] { return Timers(11) == 1; }, 10000));
    EXPECT_EQ(ticks, 2);
}

TEST_F(QtMessageLoopTest, RunUntilNestsInsideAHandlerAndReturnsFalseAtItsTimeout) {
    bool innerDone = false;
    window.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg != WM_APP + 1) return;
        // A modal wait inside a handler: the message it waits for is posted by another thread.
        std::thread([h = window.GetHwnd()] { PostMessage(h, WM_APP + 2, 0, 0); }).detach();
        innerDone = loop.RunUntil([&] { return window.Count(WM_APP + 2) == 1; }, 10000);
    };
    PostMessage(window.GetHwnd(), WM_APP + 1, 0, 0);
    ASSERT_TRUE(loop.RunUntil([&] { return window.Count(WM_APP + 1) == 1; }, 10000));
    EXPECT_TRUE(innerDone);

    const DWORD start = GetTickCount();
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 30));
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    EXPECT_GE(GetTickCount() - start, 30u);
}

TEST_F(QtMessageLoopTest, TimersAndPostedMessagesRunWhileAModalDialogIsOpen) {
    QDialog dialog;
    window.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        // Testing for exactly the third tick posts the closing message once, even if more ticks
        // follow.
        if (msg == WM_TIMER && id == 6 && Timers(6) == 3) PostMessage(window.GetHwnd(), WM_APP + 5, 0, 0);
        if (msg == WM_APP + 5) dialog.done(42);
    };
    SetTimer(window.GetHwnd(), 6, 5);
    // Here Qt's own modal loop runs instead of RunUntil, so timers and posted messages must arrive
    // through Qt's events.
    EXPECT_EQ(dialog.exec(), 42);
    EXPECT_EQ(window.Count(WM_APP + 5), 1u);
}

TEST_F(QtMessageLoopTest, SleepBlocksWithoutRunningMessages) {
    // Posted before sleeping, so it would be received during Sleep if that ran messages.
    PostMessage(window.GetHwnd(), WM_APP + 1, 0, 0);
    const DWORD start = GetTickCount();
    Sleep(50);
    EXPECT_GE(GetTickCount() - start, 50u);
    EXPECT_TRUE(window.received.empty());
    // The message was only held back, not lost: it arrives as soon as the loop runs.
    ASSERT_TRUE(loop.RunUntil([&] { return window.Count(WM_APP + 1) == 1; }, 10000));
}

}  // namespace
