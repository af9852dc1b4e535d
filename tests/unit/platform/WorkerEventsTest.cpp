#include "platform/WorkerEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ThreadLoop.h"
#include "support/RecordingWindow.h"

// The channel a copy's worker thread reports through, on the thread loop.
namespace {

constexpr UINT WM_EVENTS = WM_APP + 7;

class WorkerEventsTest : public ::testing::Test {
protected:
    WorkerEventsTest() {
        window.onMessage = [this](UINT msg, WPARAM, LPARAM) {
            if (msg != WM_EVENTS) return;
            for (int event : events.Take()) taken.push_back(event);
        };
    }

    CThreadLoop loop;
    CMessageLoopScope scope{loop};
    CRecordingWindow window;
    CWorkerEvents<int> events{window.GetHwnd(), WM_EVENTS};
    std::vector<int> taken;
};

TEST_F(WorkerEventsTest, EventsOfAWorkerArriveInOrderOnTheWindowsThread) {
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) EXPECT_TRUE(events.Post(i));
    });
    EXPECT_TRUE(loop.RunUntil([&] { return taken.size() == 500; }, 10000));
    worker.join();
    for (int i = 0; i < 500; ++i) EXPECT_EQ(taken[static_cast<size_t>(i)], i);
}

TEST_F(WorkerEventsTest, AfterACloseNothingIsQueuedOrRunButWhatCameBeforeIsStillTaken) {
    EXPECT_TRUE(events.Post(1));
    events.Close();
    EXPECT_TRUE(events.IsClosed());
    EXPECT_FALSE(events.Post(2));
    bool ran = false;
    EXPECT_FALSE(events.WhileOpen([&] { ran = true; }));
    EXPECT_FALSE(ran);
    const auto queued = events.Take();
    EXPECT_EQ(std::vector<int>(queued.begin(), queued.end()), std::vector<int>{1});
}

// A file renamed into place and its "copied" event are one step: a cancel that comes while the
// step runs waits for it, so the window hears of every file that was put in place.
TEST_F(WorkerEventsTest, ACloseWaitsForAnActionUnderWayAndKeepsItsEvents) {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> closed{false};
    std::thread worker([&] {
        events.WhileOpen([&] {
            std::unique_lock guard(lock);
            entered = true;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
            events.Post(7);
        });
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    std::thread closer([&] {
        events.Close();
        closed = true;
    });
    // The close must not get through while the action runs; a wrong one does so at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!closed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_FALSE(closed);
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    worker.join();
    closer.join();
    const auto queued = events.Take();
    EXPECT_EQ(std::vector<int>(queued.begin(), queued.end()), std::vector<int>{7});
    EXPECT_FALSE(events.Post(8));
}

}  // namespace
