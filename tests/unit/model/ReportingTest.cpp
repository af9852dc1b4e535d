/*
 * Checks how the program reports to its user: status lines, popup errors and lines in a log view.
 * The fixture makes the page a child of the sheet and the sheet a child of the frame, so a status
 * line from the page has two levels to climb. The frame notes every status message in a list of
 * events that it shares with a message box recorder, which reveals the order of the two. The log
 * tests use no window, only a fake view.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/RecordingWindow.h"
#include "text/MessageTable.h"
#include "text/Reporting.h"

namespace {

// Keeps the texts of the reporting messages while they are valid.
class CFrame : public CRecordingWindow {
public:
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_STATUS_LINE || msg == WM_VERBOSE_STATUS) {
            // lParam carries either a text id, which is below MAX_TEXT_ID, or a pointer to text.
            // The text is copied now because the pointer need not stay valid after the message.
            lines.push_back({msg, TextFromLParam(lParam), lParam < MAX_TEXT_ID});
            events.push_back("status");
        }
        // The base class still sees the message, so its own recording goes on.
        return CRecordingWindow::OnMessage(msg, wParam, lParam);
    }
    struct Line {
        UINT msg;
        std::string text;
        bool sentAsId;
    };
    std::vector<Line> lines;
    std::vector<std::string>& events;
    explicit CFrame(std::vector<std::string>& e) : events(e) {}
};

// Both client templates take the page class itself as their parameter, and the using declaration
// fixes GetHwnd to the recording window's version.
class CPage : public CRecordingWindow, public CDisplayStatusClient<CPage>, public CPopupErrorClient<CPage> {
public:
    using CRecordingWindow::GetHwnd;
};

class ReportingTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetParent(page.GetHwnd(), sheet.GetHwnd());
        SetParent(sheet.GetHwnd(), frame.GetHwnd());
    }
    // Declared before the frame, which keeps a reference to it.
    std::vector<std::string> events;
    CFrame frame{events};
    CRecordingWindow sheet;
    CPage page;
    CScriptedMessageBox boxes;
};

TEST_F(ReportingTest, StatusLinesGoToTheTopLevelWindow) {
    page.DisplayStatus(IDS_NOT_RESPONDING, "J3");
    page.DisplayVerboseStatus("Opening Serial Port %s", std::string("ttyS0"));
    page.DisplayStatus(IDS_READY);
    ASSERT_EQ(frame.lines.size(), 3u);
    EXPECT_EQ(frame.lines[0].msg, WM_STATUS_LINE);
    EXPECT_EQ(frame.lines[0].text, "J3 is not responding");
    EXPECT_EQ(frame.lines[1].msg, WM_VERBOSE_STATUS);
    EXPECT_EQ(frame.lines[1].text, "Opening Serial Port ttyS0");
    // A bare id travels as the id.
    EXPECT_TRUE(frame.lines[2].sentAsId);
    EXPECT_EQ(frame.lines[2].text, "Ready");
    // The message goes straight to the top-level window and is not handed up from parent to
    // parent, so nothing shows here.
    EXPECT_TRUE(sheet.received.empty());
    EXPECT_TRUE(page.received.empty());
}

TEST_F(ReportingTest, PopupErrorShowsTheStatusLineFirstThenTheBox) {
    boxes.answers = {IDOK};
    // Wraps the scripted box: it notes the moment the box opens, then passes the call on, so the
    // prepared answer and the record of shown boxes still work.
    struct Recorder : IMessageBox {
        CScriptedMessageBox& inner;
        std::vector<std::string>& events;
        Recorder(CScriptedMessageBox& i, std::vector<std::string>& e) : inner(i), events(e) {}
        int Show(HWND owner, const std::string& t, const std::string& c, UINT s) override {
            events.push_back("box");
            return inner.Show(owner, t, c, s);
        }
    } recorder(boxes, events);
    SetMessageBoxHandler(&recorder);

    const int answer = page.PopupError(MB_ICONERROR | MB_OK, IDS_RESTORE_ERROR_CAPTION, IDS_LINE_UNPARSED, "MEM2 0");
    // The recorder is a local object, so the handler is switched back before it goes out of scope.
    SetMessageBoxHandler(&boxes);

    EXPECT_EQ(answer, IDOK);
    // A real box blocks until it is answered, so a status line sent after it would appear only
    // once the user had closed the box.
    EXPECT_EQ(events, (std::vector<std::string>{"status", "box"}));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Unable to parse line \"MEM2 0\"");
    EXPECT_EQ(boxes.shown[0].caption, "Restore Configuration Error");
    EXPECT_EQ(boxes.shown[0].style, MB_ICONERROR | MB_OK);
    EXPECT_EQ(frame.lines.at(0).text, boxes.shown[0].text);
}

TEST_F(ReportingTest, ErrorBoxShowsTheCodesText) {
    ShowErrorBox(page.GetHwnd(), J3_E_CONFIG_CORRUPT, IDS_SAVE_ERROR_CAPTION);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Corrupt configuration file");
    EXPECT_EQ(boxes.shown[0].caption, "Save Configuration Error");
    EXPECT_EQ(boxes.shown[0].style, MB_ICONERROR | MB_OK);
}

// A log view as a list of inserted pieces with a scroll position.
class CFakeLog : public ILogView {
public:
    bool IsEmpty() const override { return text.empty(); }
    bool IsAtBottom() const override { return atBottom; }
    void AppendText(const std::string& piece) override {
        text += piece;
        atBottom = false;  // new text below the view, as a real control would have it
    }
    void ScrollToBottom() override {
        atBottom = true;
        ++scrolls;
    }
    std::string text;
    bool atBottom = true;
    int scrolls = 0;
};

// The line break goes in front of the new text and only when the view already holds some, so the
// log does not end in an empty line.
TEST(LogLine, AppendsWithLineBreaksAndFollowsOnlyAViewAtTheBottom) {
    struct Case {
        const char* name;
        std::string before;
        bool atBottom;
        std::string after;
        int scrolls;
    } cases[] = {
        {"empty view", "", true, "first", 1},
        {"at bottom", "one", true, "one\r\nfirst", 1},
        {"scrolled up", "one", false, "one\r\nfirst", 0},
    };
    // The position has to be asked for before appending, because AppendText clears atBottom. Asked
    // afterwards, the "at bottom" case would give 0 scrolls and not 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeLog log;
        log.text = c.before;
        log.atBottom = c.atBottom;
        AppendLogLine(log, "first");
        EXPECT_EQ(log.text, c.after);
        EXPECT_EQ(log.scrolls, c.scrolls);
    }
}

TEST(LogLine, TimePrefixHasTwoDigitFields) {
    EXPECT_EQ(FormatTimePrefix({7, 5, 3}), "07:05:03 ");
    EXPECT_EQ(FormatTimePrefix({23, 59, 59}), "23:59:59 ");
    // The current time can't be predicted, so only the length is checked: eight characters for the
    // time and one blank.
    EXPECT_EQ(TimePrefixNow().size(), 9u);
}

}  // namespace
