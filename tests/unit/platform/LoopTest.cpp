/*
 * Tests what is particular to each of the two message loops. The virtual loop has its own clock,
 * which jumps ahead instead of waiting, so long spans cost almost no real time and firing times
 * can be checked to the millisecond. The thread loop runs in real time, is woken from other
 * threads and can also wait on file descriptors. A CMessageLoopScope follows each loop, so that
 * free functions such as PostMessage and SetTimer work on that loop.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/ThreadLoop.h"
#include "platform/VirtualLoop.h"
#include "support/RecordingWindow.h"

namespace {

class VirtualLoopTest : public ::testing::Test {
protected:
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
};

TEST_F(VirtualLoopTest, PostedMessagesRunInOrderBeforeAnyTimer) {
    CRecordingWindow w;
    // Due at once and set before the posts, yet it is delivered after both of them.
    SetTimer(w.GetHwnd(), 7, 0);
    PostMessage(w.GetHwnd(), WM_APP + 1, 1, 0);
    PostMessage(w.GetHwnd(), WM_APP + 2, 2, 0);
    loop.RunUntil([&] { return w.received.size() >= 3; }, 10);
    ASSERT_EQ(w.received.size(), 3u);
    EXPECT_EQ(w.received[0].msg, WM_APP + 1);
    EXPECT_EQ(w.received[1].msg, WM_APP + 2);
    EXPECT_EQ(w.received[2].msg, WM_TIMER);
    EXPECT_EQ(w.received[2].wParam, 7u);
}

TEST_F(VirtualLoopTest, TimersFireByDueTimeAndAreJumpedTo) {
    CRecordingWindow w;
    const DWORD start = GetTickCount();
    // Set first but due last: the 500 ms timer below must fire before it.
    SetTimer(w.GetHwnd(), 1, 20000);
    SetTimer(w.GetHwnd(), 2, 500);
    std::vector<std::pair<WPARAM, DWORD>> fired;
    w.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        if (msg != WM_TIMER) return;
        fired.emplace_back(id, GetTickCount() - start);
        // Timers repeat until they are killed. Without this, the 500 ms timer would fire about 120
        // times in the 60000 ms run.
        KillTimer(w.GetHwnd(), id);
    };
    loop.RunFor(60000);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0], std::make_pair(WPARAM{2}, DWORD{500}));
    EXPECT_EQ(fired[1], std::make_pair(WPARAM{1}, DWORD{20000}));
    // The clock moves on to the end of the span, although the last timer fired at 20000.
    EXPECT_EQ(GetTickCount() - start, 60000u);
}

TEST_F(VirtualLoopTest, PeriodicTimerRepeatsAndSettingAgainReplacesIt) {
    CRecordingWindow w;
    SetTimer(w.GetHwnd(), 3, 100);
    // The timer is due at 100, 200 and 300, so 350 ms hold three firings.
    loop.RunFor(350);
    EXPECT_EQ(w.Count(WM_TIMER), 3u);
    SetTimer(w.GetHwnd(), 3, 1000);  // replaces the 100 ms timer
    w.received.clear();
    // One millisecond short of the new period. The old timer would have fired 50 ms into this run,
    // at 400.
    loop.RunFor(999);
    EXPECT_EQ(w.Count(WM_TIMER), 0u);
    loop.RunFor(1);
    EXPECT_EQ(w.Count(WM_TIMER), 1u);
    EXPECT_TRUE(KillTimer(w.GetHwnd(), 3));
    // The second kill finds no timer and says so.
    EXPECT_FALSE(KillTimer(w.GetHwnd(), 3));
}

TEST_F(VirtualLoopTest, SleepCostsNothingAndDelaysTimers) {
    CRecordingWindow w;
    SetTimer(w.GetHwnd(), 1, 100);
    const auto wallStart = std::chrono::steady_clock::now();
    const DWORD start = GetTickCount();
    // One hour on the virtual clock, while steady_clock shows that less than a second of real time
    // passed.
    Sleep(3'600'000);
    EXPECT_EQ(GetTickCount() - start, 3'600'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - wallStart, std::chrono::seconds(1));
    EXPECT_EQ(w.Count(WM_TIMER), 0u);  // Sleep dispatches nothing
    // The timer became due during the sleep, so a limit of 0 ms is enough to deliver it.
    loop.RunUntil([&] { return w.Count(WM_TIMER) == 1; }, 0);
    EXPECT_EQ(w.Count(WM_TIMER), 1u);
}

TEST_F(VirtualLoopTest, MessagesToDestroyedWindowsAreDropped) {
    CRecordingWindow survivor;
    HWND gone;
    {
        // Leaving this block destroys the window while a timer and a posted message are still
        // waiting for it.
        CRecordingWindow w;
        gone = w.GetHwnd();
        SetTimer(gone, 1, 10);
        PostMessage(gone, WM_APP, 0, 0);
    }
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(SendMessage(gone, WM_APP, 0, 0), 0);
    // This message still arrives, so the one dropped before it does not hold up the queue.
    PostMessage(survivor.GetHwnd(), WM_APP + 5, 0, 0);
    loop.RunFor(100);
    ASSERT_EQ(survivor.received.size(), 1u);
    EXPECT_FALSE(loop.HasTimer(gone, 1));
}

TEST_F(VirtualLoopTest, NestedRunUntilKeepsDelivering) {
    CRecordingWindow w;
    bool innerDone = false;
    w.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_APP) {  // a modal loop inside a handler
            PostMessage(w.GetHwnd(), WM_APP + 1, 0, 0);
            // Runs inside a handler that the outer loop has not returned from yet, so messages
            // must still be delivered meanwhile. The WM_APP + 1 handled in here starts no further
            // loop.
            innerDone = loop.RunUntil([&] { return w.Count(WM_APP + 1) == 1; }, 1000);
        }
    };
    PostMessage(w.GetHwnd(), WM_APP, 0, 0);
    loop.RunFor(10);
    EXPECT_TRUE(innerDone);
}

TEST_F(VirtualLoopTest, TopLevelWindowFollowsParents) {
    CRecordingWindow top, middle, leaf;
    SetParent(middle.GetHwnd(), top.GetHwnd());
    SetParent(leaf.GetHwnd(), middle.GetHwnd());
    // Two steps up, from leaf over middle to top. A window without a parent is its own top level,
    // as the next check shows.
    EXPECT_EQ(GetTopLevelWindow(leaf.GetHwnd()), top.GetHwnd());
    EXPECT_EQ(GetTopLevelWindow(top.GetHwnd()), top.GetHwnd());
}

TEST(ThreadLoopTest, PostFromAnotherThreadWakesTheLoop) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CRecordingWindow w;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) PostMessage(w.GetHwnd(), WM_APP, i, 0);
    });
    // Posts may come while the loop is asleep, so they have to wake it. The handlers run on this
    // thread; the poster only posts.
    EXPECT_TRUE(loop.RunUntil([&] { return w.received.size() == 100; }, 5000));
    poster.join();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(w.received[i].wParam, WPARAM(i));
}

TEST(ThreadLoopTest, TimerFiresAndTimeoutReturnsFalse) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CRecordingWindow w;
    SetTimer(w.GetHwnd(), 1, 20);
    // The second firing shows that the timer repeats.
    EXPECT_TRUE(loop.RunUntil([&] { return w.Count(WM_TIMER) >= 2; }, 5000));
    KillTimer(w.GetHwnd(), 1);
    EXPECT_FALSE(loop.RunUntil([] { return false; }, 30));
}

// A wake that came while the loop was between its test and its wait (a flag set by another
// thread just then) was lost: the loop slept until its deadline with the predicate true.
TEST(ThreadLoopTest, AWakeBeforeTheWaitIsNotLost) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    int tests = 0;
    loop.Wake();  // as if sent just before the wait began
    const DWORD before = GetTickCount();
    // False on the first test and true on the second, so the loop must go round once more. Only
    // the remembered wake makes that happen before the 60000 ms are over.
    EXPECT_TRUE(loop.RunUntil([&] { return ++tests > 1; }, 60000));
    EXPECT_LT(GetTickCount() - before, 30000u) << "woke at once, not at the deadline";
}

// An eventfd stands in for a device: readable once signalled, until read.
class CEventDescriptor {
public:
    // Non-blocking, so Drain returns at once when there is nothing to read.
    CEventDescriptor() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~CEventDescriptor() { ::close(fd); }
    void Signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
    }
    void Drain() const {
        // Reading resets the counter to 0, which ends the readable state. An eventfd requires a
        // buffer of 8 bytes.
        std::uint64_t value = 0;
        [[maybe_unused]] ssize_t n = ::read(fd, &value, sizeof value);
    }
    const int fd;
};

// The loop itself waits on a watched descriptor: what it tells runs on the loop's thread,
// among the posted messages, with no thread of the descriptor's owner in between.
TEST(ThreadLoopTest, AWatchedDescriptorIsToldOnTheLoopsThreadAndNotAfterUnwatch) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CEventDescriptor device;
    std::vector<std::thread::id> toldOn;
    ASSERT_TRUE(loop.WatchDescriptor(device.fd, [&](short events) {
        EXPECT_TRUE(events & POLLIN);
        toldOn.push_back(std::this_thread::get_id());
        // Without this read the descriptor would stay readable and the loop would find it ready
        // again on its next pass.
        device.Drain();
    }));
    // The signal comes from another thread, but the callback must still run on the thread that
    // runs the loop.
    std::thread far([&] { device.Signal(); });
    EXPECT_TRUE(loop.RunUntil([&] { return !toldOn.empty(); }, 5000));
    far.join();
    ASSERT_EQ(toldOn.size(), 1u);
    EXPECT_EQ(toldOn[0], std::this_thread::get_id());

    loop.UnwatchDescriptor(device.fd);
    // Readable again but no longer watched, so the 50 ms pass without a second call.
    device.Signal();
    EXPECT_FALSE(loop.RunUntil([&] { return toldOn.size() > 1; }, 50));
}

// A held descriptor is left alone for its time (the reader lets a stream gather) or until it
// is released (its queue has room again), while messages go on being delivered.
TEST(ThreadLoopTest, AHeldDescriptorWaitsForItsTimeOrItsRelease) {
    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CRecordingWindow w;
    CEventDescriptor device;
    int told = 0;
    ASSERT_TRUE(loop.WatchDescriptor(device.fd, [&](short) {
        ++told;
        device.Drain();
    }));
    // Signalled before the hold begins, so only the hold keeps the callback from running.
    device.Signal();
    // Taken before the hold starts, so the time measured below cannot come out shorter than the
    // hold itself.
    const auto heldAt = std::chrono::steady_clock::now();
    loop.HoldDescriptor(device.fd, 40);
    PostMessage(w.GetHwnd(), WM_APP, 0, 0);
    EXPECT_TRUE(loop.RunUntil([&] { return w.Count(WM_APP) == 1; }, 5000));
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(loop.RunUntil([&] { return told == 1; }, 5000));
    EXPECT_GE(std::chrono::steady_clock::now() - heldAt, std::chrono::milliseconds(40));

    loop.HoldDescriptor(device.fd, IMessageLoop::kHoldUntilReleased);
    device.Signal();
    // This hold has no time limit, so the waiting signal is not told however long the loop runs.
    EXPECT_FALSE(loop.RunUntil([&] { return told == 2; }, 60));
    // A post from another thread wakes the loop, but that alone must not end the hold.
    std::thread releaser([&] { PostMessage(w.GetHwnd(), WM_APP + 1, 0, 0); });
    EXPECT_TRUE(loop.RunUntil([&] { return w.Count(WM_APP + 1) == 1; }, 5000));
    releaser.join();
    EXPECT_EQ(told, 1);
    // A hold of 0 ms releases the descriptor. The signal sent during the hold is still unread and
    // is told now.
    loop.HoldDescriptor(device.fd, 0);
    EXPECT_TRUE(loop.RunUntil([&] { return told == 2; }, 5000));
}

}  // namespace
