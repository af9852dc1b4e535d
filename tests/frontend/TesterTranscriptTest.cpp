/*
 * Feeds sent and received text in chunks through a transcript into a recording view and compares
 * what the view ends up showing. The transcript decides where lines begin, drops surplus blank
 * lines and, while paused, holds the text back until it is resumed. Its layout depends on state
 * kept from one chunk to the next, so the order of the calls is part of each case. For received
 * text that depends on timing, the arrival time has to be noted before the chunk is inserted.
 */
#include <gtest/gtest.h>

#include "frontend/TesterTranscript.h"

namespace {

using Kind = ITesterLog::Kind;

// A view that keeps its text, with a mark before each piece: ">" sent, "<" received.
class CTextView final : public ITesterLog {
public:
    Scroll GetScroll() const override { return {}; }
    // Called once for each piece the transcript passes on, so marked shows where the pieces were
    // divided as well as their kind, which Text() alone cannot tell.
    void InsertAtEnd(const std::string& text, Kind kind) override {
        text_ += text;
        marked += (kind == Kind::Sent ? ">" : "<") + text;
    }
    void ScrollToBottom() override {}
    const std::string& Text() const { return text_; }

    std::string marked;

private:
    std::string text_;
};

struct Piece {
    Kind kind;
    std::string text;
};

// The second constructor argument limits the held text, and 0 sets no limit: the pause test below
// holds 28 bytes with it.
std::string Shown(const std::vector<Piece>& pieces) {
    CTextView view;
    CTesterTranscript transcript(view, 0);
    for (const Piece& p : pieces) transcript.InsertAtEnd(p.text, p.kind);
    return view.Text();
}

// The echo of the next command ran on the answer's line ("#RVM01.39;=;", "J3TT1;"), and a
// chattering unit's blank lines pushed the answers out of sight.
TEST(TesterTranscriptTest, EchoesAndAnswersStartLinesOfTheirOwnAndBlankRunsShowAsOne) {
    // A line break after an answer's semicolon is added only when more text follows. That is why
    // "#RVM01.39;#RVS02.10;" ends without one, and why the "\r\n" that follows "IF0001;" in the
    // next chunk serves as the break and does not add a second.
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        std::string shown;
    } cases[] = {
        {"an answer without a line break, then the next command",
         {{Kind::Sent, "#RVM;"},
          {Kind::Sent, "\r\n"},
          {Kind::Received, "#RVM01.39;"},
          {Kind::Sent, "=;"},
          {Kind::Sent, "\r\n"},
          {Kind::Received, "J3"},
          {Kind::Sent, "TT1;"},
          {Kind::Sent, "\r\n"}},
         "#RVM;\n#RVM01.39;\n=;\nJ3\nTT1;\n"},
        {"two answers of one macro", {{Kind::Received, "#RVM01.39;#RVS02.10;"}}, "#RVM01.39;\n#RVS02.10;"},
        {"an answer's own line break, in the next chunk, makes no blank line",
         {{Kind::Received, "IF0001;"}, {Kind::Received, "\r\nAI0;\r\n"}},
         "IF0001;\nAI0;\n"},
        {"an answer's end split over chunks",
         {{Kind::Received, "#RVM01"}, {Kind::Received, ".39;J3"}},
         "#RVM01.39;\nJ3"},
        {"runs of blank lines show as one",
         {{Kind::Received, "J3 ready\r\n\r\n\r\n\r\n"}, {Kind::Received, "\r\n\nJ3 ready\r\n\r\n"}},
         "J3 ready\n\nJ3 ready\n\n"},
        {"no blank lines on top", {{Kind::Received, "\r\n\r\nJ3 ready\r\n"}}, "J3 ready\n"},
        {"a semicolon of the user's own echo breaks nothing", {{Kind::Sent, "TT0;AI;"}}, "TT0;AI;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shown(c.pieces), c.shown) << c.what;
}

TEST(TesterTranscriptTest, PausedHoldsEverythingInOrderAndResumeShowsItAll) {
    CTextView view;
    CTesterTranscript transcript(view, 0);
    transcript.InsertAtEnd("J3 ready\r\n", Kind::Received);
    transcript.SetPaused(true);
    transcript.InsertAtEnd("J3 ready\r\n\r\n\r\n", Kind::Received);
    transcript.InsertAtEnd("=;", Kind::Sent);
    transcript.InsertAtEnd("\r\n", Kind::Sent);
    transcript.InsertAtEnd("J3", Kind::Received);
    transcript.InsertAtEnd(" ready\r\n", Kind::Received);
    EXPECT_EQ(view.Text(), "J3 ready\n") << "nothing shows while paused";
    // Held text is counted as it came, carriage returns included: 14 + 2 + 2 + 2 + 8 = 28 bytes.
    // The tidying shows only in what reaches the view.
    EXPECT_EQ(transcript.HeldSize(), 28u);

    transcript.SetPaused(false);
    // Five held chunks arrive as three pieces, because neighbours of the same kind are joined:
    // "=;" with its line break, and "J3" with " ready". The three line breaks after the first held
    // line shrink to two, which leaves one blank line.
    EXPECT_EQ(view.marked, "<J3 ready\n<J3 ready\n\n>=;\n<J3 ready\n");
    EXPECT_EQ(transcript.HeldSize(), 0u);
    transcript.InsertAtEnd("#RVM01.39;", Kind::Received);
    EXPECT_EQ(view.Text(), "J3 ready\nJ3 ready\n\n=;\nJ3 ready\n#RVM01.39;");
}

// An answer without ";" (the identity) ran into whatever the unit said next.
TEST(TesterTranscriptTest, WhatArrivesAfterAQuietSpellStartsALineHeldOrNot) {
    // Both passes must give the same text. While paused, the quiet spell has to be remembered with
    // the held text, since resuming passes no times.
    for (const bool paused : {false, true}) {
        CTextView view;
        CTesterTranscript transcript(view, 0);
        transcript.SetPaused(paused);
        // The second chunk comes exactly kTesterQuietMs after the first, which already counts as
        // quiet and starts a line. The third follows 10 ms later and completes "J3 ready".
        const std::pair<DWORD, const char*> arrivals[] = {
            {1000, "J3"}, {1000 + kTesterQuietMs, "J3 re"}, {1010 + kTesterQuietMs, "ady\r\n"}, {5000, "J3"}};
        for (const auto& [now, text] : arrivals) {
            transcript.NoteArrival(now);
            transcript.InsertAtEnd(text, Kind::Received);
        }
        transcript.SetPaused(false);
        EXPECT_EQ(view.Text(), "J3\nJ3 ready\nJ3") << (paused ? "held" : "shown at once");
    }
}

// Held past the limit, the oldest go (as the view would drop them), never half a character.
TEST(TesterTranscriptTest, HeldBeyondTheLimitLosesTheOldestWholeCharacters) {
    CTextView view;
    CTesterTranscript transcript(view, 8);
    transcript.SetPaused(true);
    transcript.InsertAtEnd("a\xC3\xA9", Kind::Received);  // "aé": é is two bytes
    transcript.InsertAtEnd("1234567", Kind::Received);
    // 3 + 7 = 10 bytes are two over the limit of 8. Dropping two would take "a" and the first byte
    // of é, so its second byte goes too and 7 remain.
    EXPECT_EQ(transcript.HeldSize(), 7u) << "the cut fell inside é, which goes whole";
    transcript.SetPaused(false);
    EXPECT_EQ(view.Text(), "1234567");
}

TEST(TesterTranscriptTest, AClearedViewStartsAtTheTopAgain) {
    CTextView view;
    CTesterTranscript transcript(view, 0);
    transcript.InsertAtEnd("#RVM01.39;", Kind::Received);
    // Tells the transcript to forget its position in the line. The test view keeps its old text,
    // so "J3" lands directly behind the semicolon, which shows that neither the pending break nor
    // the leading "\r\n" was passed on.
    transcript.ViewCleared();
    transcript.InsertAtEnd("\r\nJ3", Kind::Received);
    EXPECT_EQ(view.Text(), "#RVM01.39;J3") << "no blank line on top, no break from the cleared answer";
}

}  // namespace
