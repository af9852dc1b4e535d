#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "frontend/CommandHistory.h"

namespace {

// Up and Down did nothing in the entry line: every command had to be typed again.
TEST(CommandHistory, UpAndDownWalkTheSessionsCommandsAndBackToWhatWasTyped) {
    CCommandHistory h;
    EXPECT_EQ(h.Older("typed"), std::nullopt) << "nothing kept yet";
    h.Add("IF;");
    h.Add("AI;");
    h.Add("AI;");  // a repeat of the newest is kept once
    h.Add("");
    h.Add("#RVM;");
    EXPECT_EQ(h.Size(), 3u);

    EXPECT_EQ(h.Newer(), std::nullopt) << "not recalling";
    EXPECT_EQ(h.Older("TT"), "#RVM;");
    EXPECT_EQ(h.Older("ignored once recalling"), "AI;");
    EXPECT_EQ(h.Older(""), "IF;");
    EXPECT_EQ(h.Older(""), std::nullopt) << "the oldest stays";
    EXPECT_EQ(h.Newer(), "AI;");
    EXPECT_EQ(h.Newer(), "#RVM;");
    EXPECT_EQ(h.Newer(), "TT") << "back to what was typed before the first Up";
    EXPECT_EQ(h.Newer(), std::nullopt);

    // A send starts again from the newest.
    EXPECT_EQ(h.Older(""), "#RVM;");
    EXPECT_EQ(h.Older(""), "AI;");
    h.Add("AI;");
    EXPECT_EQ(h.Older(""), "AI;");
    EXPECT_EQ(h.Older(""), "#RVM;");
}

TEST(CommandHistory, KeepsTheNewestHundred) {
    CCommandHistory h;
    for (int i = 0; i < 150; ++i) h.Add("C" + std::to_string(i) + ";");
    EXPECT_EQ(h.Size(), CCommandHistory::kLimit);
    std::optional<std::string> oldest;
    for (std::optional<std::string> c = h.Older(""); c; c = h.Older("")) oldest = c;
    EXPECT_EQ(oldest, "C50;");
}

}  // namespace
