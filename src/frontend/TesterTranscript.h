#pragma once
#include <string>
#include <vector>

#include "frontend/CommandTester.h"
#include "platform/Types.h"

// Silence after which received bytes start a line: far beyond the gaps inside one answer (an
// adapter's 16 ms latency timer), far below the unit's once-a-second status line.
constexpr DWORD kTesterQuietMs = 100;

// What the Command Tester's log shows, between the sending and receiving rules and the view.
// The unit's bytes come as they arrive, so on their own an answer runs into the echo of the next
// command and a chattering unit buries both. Here every echo starts a line of its own, an answer
// ends its line at its ";" (the answer after it starts the next), what arrives after a quiet
// spell starts a line (an answer without ";", such as the identity, ends where the unit paused),
// runs of blank lines show as one, and while paused everything is held in order and shown when
// resumed.
class CTesterTranscript final : public ITesterLog {
public:
    // view: not owned, outlives the transcript. heldLimit: characters kept while paused; past it
    // the oldest go, as the view would drop them anyway (0: no limit).
    CTesterTranscript(ITesterLog& view, size_t heldLimit);

    Scroll GetScroll() const override { return m_view.GetScroll(); }
    // Received text that follows this call starts a line when the unit was quiet for
    // kTesterQuietMs before `now` (ms, the message loop's clock).
    void NoteArrival(DWORD now);
    void InsertAtEnd(const std::string& text, Kind kind) override;
    void ScrollToBottom() override { m_view.ScrollToBottom(); }

    // Resuming shows what was held, with the view's scrolling rule.
    void SetPaused(bool paused);
    bool IsPaused() const { return m_paused; }
    // Characters held while paused.
    size_t HeldSize() const { return m_heldSize; }
    // The view was emptied: the next text starts at the top. What is held stays held.
    void ViewCleared();

private:
    struct Piece {
        std::string text;
        Kind kind;
        bool startsLine;
    };
    std::string Shape(const std::string& text, Kind kind, bool startsLine);
    void Hold(const std::string& text, Kind kind, bool startsLine);

    ITesterLog& m_view;
    size_t m_heldLimit;
    bool m_paused = false;
    std::vector<Piece> m_held;
    size_t m_heldSize = 0;
    // Line breaks that end the view's text; an empty view counts as two (no blank line on top).
    int m_endBreaks = 2;
    bool m_answerEnded = false;  // a received ";" ended the text: what follows starts a line
    bool m_arrivedAfterQuiet = false;
    bool m_arrived = false;
    DWORD m_lastArrival = 0;
};
