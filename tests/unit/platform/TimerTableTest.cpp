#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TimerTable.h"

namespace {

const HWND kFrame = 0x10;
const HWND kDialog = 0x20;

// The timers that fire at `now`, in order, as "window:id" (the frame is "f", the dialog "d").
std::vector<std::string> FireAll(CTimerTable& table, std::uint64_t now) {
    std::vector<std::string> fired;
    // Each fires once per instant (it comes back one period later): the bound only stops a
    // table that fires without end.
    while (fired.size() < 10) {
        const auto timer = table.TakeDue(now);
        if (!timer) break;
        fired.push_back(std::string(timer->hWnd == kFrame ? "f:" : "d:") + std::to_string(timer->id));
    }
    return fired;
}

TEST(TimerTable, EarliestDueFiresFirstAndTiesGoInTheOrderSet) {
    CTimerTable table;
    table.Set(kFrame, 23, 100, 0);
    table.Set(kDialog, 6, 50, 0);
    table.Set(kFrame, 18, 100, 0);
    EXPECT_EQ(table.NextDue(), 50u);
    EXPECT_TRUE(FireAll(table, 49).empty());
    EXPECT_EQ(FireAll(table, 100), (std::vector<std::string>{"d:6", "f:23", "f:18"}));
    // Rearmed one period after the time they fired, the one that fired last goes last.
    EXPECT_EQ(table.NextDue(), 150u);
    EXPECT_EQ(FireAll(table, 200), (std::vector<std::string>{"d:6", "f:23", "f:18"}));
}

TEST(TimerTable, SettingAgainReplacesAndKillAndForgetRemove) {
    CTimerTable table;
    table.Set(kFrame, 6, 100, 0);
    table.Set(kFrame, 6, 30, 10);  // one timer per window and id
    EXPECT_EQ(table.NextDue(), 40u);
    table.Set(kDialog, 6, 500, 0);
    table.Set(kDialog, 11, 500, 0);
    EXPECT_TRUE(table.Kill(kFrame, 6));
    EXPECT_FALSE(table.Kill(kFrame, 6));
    EXPECT_FALSE(table.Has(kFrame, 6));
    EXPECT_EQ(table.NextDue(), 500u);
    table.Forget(kDialog);
    EXPECT_FALSE(table.Has(kDialog, 11));
    EXPECT_FALSE(table.NextDue());
    EXPECT_FALSE(table.TakeDue(1000));
}

// A zero period comes back a millisecond later instead of firing without end at one instant.
TEST(TimerTable, ZeroPeriodFiresOncePerMillisecond) {
    CTimerTable table;
    table.Set(kFrame, 23, 0, 5);
    EXPECT_EQ(FireAll(table, 5), std::vector<std::string>{"f:23"});
    EXPECT_EQ(table.NextDue(), 6u);
}

}  // namespace
