/*
 * Drives the command tester's send, read, log and macro functions against a scripted serial link
 * and a recording log. The fixture opens the model's port on that link and reports running
 * firmware, so a test can queue bytes in `incoming`, call the function and then check writes,
 * purges and log entries. The scroll and text rules need no port and are tested without the
 * fixture. The macro test carries its values through the settings into a second model.
 */
#include <gtest/gtest.h>

#include "frontend/CommandTester.h"
#include "machines/MachineFactories.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"

namespace {

// A log that records what was inserted and plays a scroll bar.
class CFakeLog final : public ITesterLog {
public:
    Scroll GetScroll() const override { return scroll; }
    void InsertAtEnd(const std::string& text, Kind kind) override { inserted.push_back({text, kind}); }
    // Counts the call but leaves `scroll` as the test set it.
    void ScrollToBottom() override { ++scrolledToBottom; }

    Scroll scroll;
    std::vector<std::pair<std::string, Kind>> inserted;
    int scrolledToBottom = 0;
};

class CommandTesterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory must be in place before OpenPort, which takes its link from it.
        f.model->m_port.SetLinkFactory(&links);
        ASSERT_TRUE(f.model->OpenPort("ttyUSB0"));
        f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
    }
    void TearDown() override {
        f.model->m_port.Close();
        // `links` is destroyed before `f`, so the port is closed and lets go of the factory here.
        f.model->m_port.SetLinkFactory(nullptr);
    }
    CScriptedLink& Link() { return *links.current; }

    CModelFixture f;
    CScriptedLinkFactory links;
};

TEST_F(CommandTesterTest, SendEchoesWritesAsTypedWithoutPurgeAndNothingWithoutContact) {
    CFakeLog log;
    Link().incoming.assign({'x', 'y'});  // an answer that has not been shown yet must survive
    ASSERT_TRUE(SendTesterText(*f.model, &log, "IF"));
    ASSERT_EQ(Link().writes.size(), 1u);
    EXPECT_EQ(Link().writes[0], "IF") << "no terminator is added";
    EXPECT_EQ(Link().purges, 0);
    EXPECT_EQ(Link().incoming.size(), 2u);
    ASSERT_EQ(log.inserted.size(), 2u);
    // Text and line end arrive as two inserts, though the link received only the text.
    EXPECT_EQ(log.inserted[0], std::make_pair(std::string("IF"), ITesterLog::Kind::Sent));
    EXPECT_EQ(log.inserted[1], std::make_pair(std::string("\r\n"), ITesterLog::Kind::Sent));

    // Empty text and unknown firmware are both refused before anything is written or echoed, so
    // the counts below stay at one and two.
    EXPECT_FALSE(SendTesterText(*f.model, &log, ""));
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_FALSE(SendTesterText(*f.model, &log, "IF;"));
    EXPECT_EQ(Link().writes.size(), 1u);
    EXPECT_EQ(log.inserted.size(), 2u);
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_BOOT_LOADER);
    EXPECT_TRUE(SendTesterText(*f.model, &log, "=;")) << "a boot loader is contact too";
}

// 64 bytes per serial event, carriage returns left out, the rest at the next event; bytes
// above 127 keep their value as their character.
TEST_F(CommandTesterTest, ReadsSixtyFourBytesPerEventWithoutCarriageReturns) {
    std::string burst;
    for (int i = 0; i < 100; ++i) burst += static_cast<char>('A' + i % 26);
    burst[10] = '\r';
    burst[11] = '\n';
    Link().incoming.assign(burst.begin(), burst.end());
    const std::optional<std::string> first = ReadTesterChunk(f.model->m_port);
    ASSERT_TRUE(first.has_value());
    // The limit counts bytes taken, not characters kept: 64 bytes less the carriage return at
    // index 10 give 63 characters, and 100 - 64 = 36 bytes stay queued. The line feed at index 11
    // is kept.
    std::string expected = burst.substr(0, 64);
    expected.erase(10, 1);
    EXPECT_EQ(*first, expected);
    EXPECT_EQ(Link().incoming.size(), 36u);
    EXPECT_EQ(ReadTesterChunk(f.model->m_port), burst.substr(64));
    EXPECT_FALSE(ReadTesterChunk(f.model->m_port).has_value());
    const std::uint8_t high[] = {'a', 0xE9, '\r'};
    // 0xE9 becomes the character U+00E9, which takes the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(ReceivedBytesText(high, 3), "a\xC3\xA9");
    // A failed read gives no text even with a byte waiting, just like an empty queue.
    Link().failReads = true;
    Link().incoming.assign({'z'});
    EXPECT_FALSE(ReadTesterChunk(f.model->m_port).has_value());
}

TEST(CommandTesterRuleTest, ScrollFollowsOnlyAtTheBottom) {
    // The cases fit position + page >= maximum: 80 + 20 reaches 100 and follows, 79 + 20 = 99 does
    // not.
    struct Case {
        ITesterLog::Scroll scroll;
        bool follows;
    } cases[] = {
        {{0, 0, 0}, true},       // no page yet
        {{80, 20, 100}, true},   // at the bottom
        {{79, 20, 100}, false},  // one line up
        {{0, 20, 100}, false},   // at the top of a long log
        {{0, 20, 10}, true},     // all of it visible
    };
    for (const Case& c : cases) {
        CFakeLog log;
        log.scroll = c.scroll;
        AppendLogText(log, "x", ITesterLog::Kind::Received);
        // The text is inserted either way; only the scrolling depends on the position.
        EXPECT_EQ(log.inserted.size(), 1u);
        EXPECT_EQ(log.scrolledToBottom, c.follows ? 1 : 0) << c.scroll.position << "/" << c.scroll.maximum;
    }
}

TEST(CommandTesterRuleTest, SemicolonAndMacroText) {
    EXPECT_TRUE(EndsCommand("IF;"));
    EXPECT_FALSE(EndsCommand("IF"));
    EXPECT_FALSE(EndsCommand(""));
    // Only the last character counts, not a semicolon further in.
    EXPECT_FALSE(EndsCommand("I;F"));
    EXPECT_EQ(MacroSendText("TT", "0;AI;"), "TT0;AI;");
    EXPECT_FALSE(AreTesterControlsEnabled(0));
    EXPECT_TRUE(AreTesterControlsEnabled(2));
    EXPECT_TRUE(AreTesterControlsEnabled(3));
}

// Save stores what differs and notifies every index of both arrays; the settings store then
// persists the captions and texts.
TEST(CommandTesterMacroTest, StoreNotifiesEveryIndexAndPersists) {
    CModelFixture f;
    f.model->LoadSettings();
    CRecordingWindow watcher;
    f.model->CommandCaption.Subscribe(watcher.GetHwnd());
    f.model->CommandText.Subscribe(watcher.GetHwnd());
    // Drops whatever subscribing delivered, so the counts cover StoreMacros alone.
    watcher.received.clear();
    std::array<std::string, kMacroCount> captions = f.model->CommandCaption.Values();
    std::array<std::string, kMacroCount> texts = f.model->CommandText.Values();
    captions[2] = "Status";
    texts[2] = "IF;";
    StoreMacros(*f.model, captions, texts);
    EXPECT_EQ(watcher.Count(WM_COMMAND_CAPTION), kMacroCount);
    EXPECT_EQ(watcher.Count(WM_COMMAND_TEXT), kMacroCount);
    f.model->CommandCaption.Unsubscribe(watcher.GetHwnd());
    f.model->CommandText.Unsubscribe(watcher.GetHwnd());
    f.model->SaveSettings();

    // A second model on the same settings shows that the values come from the store, not from the
    // first model's memory.
    CModel again(f.settings, J3MachineFactory());
    again.LoadSettings();
    EXPECT_EQ(again.CommandCaption.Get(2), "Status");
    EXPECT_EQ(again.CommandText.Get(2), "IF;");
    // An untouched entry keeps its default caption, numbered from one: index 3 is "Macro 4".
    EXPECT_EQ(again.CommandCaption.Get(3), "Macro 4");
}

}  // namespace
