#pragma once
// What every message loop promises its windows, whatever its clock: the virtual loop of the
// machine tests, the thread loop of j3cli and the Qt loop of the desktop. A file instantiates
// the suite for its loop with INSTANTIATE_TYPED_TEST_SUITE_P(Name, LoopContract, LoopType).
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/Window.h"
#include "support/RecordingWindow.h"

template <class L>
class LoopContract : public ::testing::Test {
protected:
    // Long enough for any loop on a loaded machine; a virtual loop only jumps its clock.
    static constexpr DWORD kWaitMs = 10000;

    L loop;
    CMessageLoopScope scope{loop};
    CRecordingWindow window;

    size_t Timers(const CRecordingWindow& w, UINT_PTR id) const {
        size_t n = 0;
        for (const auto& r : w.received) n += r.msg == WM_TIMER && r.wParam == id;
        return n;
    }
};

TYPED_TEST_SUITE_P(LoopContract);

TYPED_TEST_P(LoopContract, PostsFromAnyThreadArriveInOrderOnTheLoopsThread) {
    std::vector<std::thread::id> threads;
    this->window.onMessage = [&](UINT, WPARAM, LPARAM) { threads.push_back(std::this_thread::get_id()); };
    std::thread poster([&] {
        for (WPARAM i = 0; i < 50; ++i) EXPECT_TRUE(PostMessage(this->window.GetHwnd(), WM_APP + 1, i, 7));
    });
    poster.join();
    PostMessage(this->window.GetHwnd(), WM_APP + 1, 50, 7);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->window.received.size() == 51; }, this->kWaitMs));
    for (WPARAM i = 0; i <= 50; ++i) {
        EXPECT_EQ(this->window.received[i].wParam, i);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TYPED_TEST_P(LoopContract, NothingReachesAWindowThatHasGone) {
    int reachedGone = 0;
    auto gone = std::make_unique<CRecordingWindow>();
    gone->onMessage = [&](UINT, WPARAM, LPARAM) { ++reachedGone; };
    const HWND goneHandle = gone->GetHwnd();
    PostMessage(goneHandle, WM_APP + 1, 0, 0);
    SetTimer(goneHandle, 1, 1);
    gone.reset();
    EXPECT_TRUE(PostMessage(goneHandle, WM_APP + 2, 0, 0)) << "a post to a closed window is taken and dropped";
    // A message and a timer after them prove the loop went past what the gone window had.
    PostMessage(this->window.GetHwnd(), WM_APP + 3, 0, 0);
    SetTimer(this->window.GetHwnd(), 2, 20);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->Timers(this->window, 2) > 0; }, this->kWaitMs));
    EXPECT_EQ(reachedGone, 0);
    EXPECT_EQ(this->window.Count(WM_APP + 3), 1u);
}

TYPED_TEST_P(LoopContract, ARunNestedInAHandlerDeliversAndTheOuterRunGoesOn) {
    CRecordingWindow inner;
    bool nestedDone = false;
    this->window.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg != WM_APP + 1) return;
        PostMessage(inner.GetHwnd(), WM_APP + 2, 0, 0);
        SetTimer(inner.GetHwnd(), 3, 5);
        nestedDone = this->loop.RunUntil([&] { return inner.Count(WM_APP + 2) == 1 && this->Timers(inner, 3) > 0; },
                                         this->kWaitMs);
        KillTimer(inner.GetHwnd(), 3);
    };
    PostMessage(this->window.GetHwnd(), WM_APP + 1, 0, 0);
    PostMessage(this->window.GetHwnd(), WM_APP + 4, 0, 0);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->window.Count(WM_APP + 4) == 1; }, this->kWaitMs));
    EXPECT_TRUE(nestedDone);
}

TYPED_TEST_P(LoopContract, ATimerIsPeriodicUntilKilledAlsoFromItsOwnHandler) {
    const HWND hWnd = this->window.GetHwnd();
    this->window.onMessage = [&](UINT msg, WPARAM id, LPARAM) {
        if (msg == WM_TIMER && id == 5 && this->Timers(this->window, 5) == 3) {
            EXPECT_TRUE(KillTimer(hWnd, 5));
        }
    };
    SetTimer(hWnd, 5, 2);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->Timers(this->window, 5) == 3; }, this->kWaitMs));
    EXPECT_FALSE(KillTimer(hWnd, 5)) << "killed already";
    // Time goes on past several of its periods: a later timer proves it.
    SetTimer(hWnd, 6, 30);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->Timers(this->window, 6) > 0; }, this->kWaitMs));
    EXPECT_EQ(this->Timers(this->window, 5), 3u);
}

TYPED_TEST_P(LoopContract, SettingATimerAgainReplacesIt) {
    const HWND hWnd = this->window.GetHwnd();
    SetTimer(hWnd, 7, 5);
    SetTimer(hWnd, 7, 60000);  // the same id: one timer, now due a minute on
    SetTimer(hWnd, 8, 30);
    ASSERT_TRUE(this->loop.RunUntil([&] { return this->Timers(this->window, 8) > 0; }, this->kWaitMs));
    EXPECT_EQ(this->Timers(this->window, 7), 0u);
    KillTimer(hWnd, 7);
}

TYPED_TEST_P(LoopContract, ARunWithNothingToDoEndsAtItsTimeoutWithFalse) {
    const DWORD before = GetTickCount();
    EXPECT_FALSE(this->loop.RunUntil([] { return false; }, 20));
    EXPECT_GE(GetTickCount() - before, 20u);
}

REGISTER_TYPED_TEST_SUITE_P(LoopContract, PostsFromAnyThreadArriveInOrderOnTheLoopsThread,
                            NothingReachesAWindowThatHasGone, ARunNestedInAHandlerDeliversAndTheOuterRunGoesOn,
                            ATimerIsPeriodicUntilKilledAlsoFromItsOwnHandler, SettingATimerAgainReplacesIt,
                            ARunWithNothingToDoEndsAtItsTimeoutWithFalse);
