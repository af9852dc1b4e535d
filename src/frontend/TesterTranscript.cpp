/*
 * Shapes the tester's text into lines before it reaches the view, or holds it while paused.
 * NoteArrival marks a quiet spell, InsertAtEnd uses the mark up, and Shape adds line breaks by
 * remembering across calls how the shown text ended. Hold keeps raw pieces, which SetPaused shapes
 * on resuming.
 */
#include "frontend/TesterTranscript.h"

#include <algorithm>
#include <utility>

CTesterTranscript::CTesterTranscript(ITesterLog& view, size_t heldLimit) : m_view(view), m_heldLimit(heldLimit) {}

void CTesterTranscript::NoteArrival(DWORD now) {
    // The first arrival has no earlier one to measure from and never counts as quiet. After one at
    // 1000, 1099 does not count but 1100 does.
    m_arrivedAfterQuiet = m_arrived && now - m_lastArrival >= kTesterQuietMs;
    m_arrived = true;
    m_lastArrival = now;
}

void CTesterTranscript::InsertAtEnd(const std::string& text, Kind kind) {
    // Only received text uses up the mark; an echo in between leaves it for the next answer.
    const bool startsLine = kind == Kind::Received && std::exchange(m_arrivedAfterQuiet, false);
    if (m_paused) {
        // Held unshaped, because the breaks depend on how the view ends when the text is finally
        // shown.
        Hold(text, kind, startsLine);
        return;
    }
    if (const std::string shown = Shape(text, kind, startsLine); !shown.empty()) m_view.InsertAtEnd(shown, kind);
}

std::string CTesterTranscript::Shape(const std::string& text, Kind kind, bool startsLine) {
    std::string shown;
    shown.reserve(text.size() + 1);
    auto breakLine = [&] {
        shown += '\n';
        ++m_endBreaks;
        m_answerEnded = false;
    };
    bool lineStart = kind == Kind::Sent || startsLine;  // the first character starts a line
    for (const char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            m_answerEnded = false;
            lineStart = false;
            // One blank line at most: a second is all a run of them shows.
            if (m_endBreaks < 2) breakLine();
            continue;
        }
        // Received "A=1;B=2;" becomes "A=1;", a break, then "B=2;". The break waits for the next
        // character, so "A=1;" followed by a newline gets one break, not two.
        if (m_answerEnded || (lineStart && m_endBreaks == 0)) breakLine();
        lineStart = false;
        shown += c;
        m_endBreaks = 0;
        m_answerEnded = kind == Kind::Received && c == ';';
    }
    return shown;
}

void CTesterTranscript::Hold(const std::string& text, Kind kind, bool startsLine) {
    if (!startsLine && !m_held.empty() && m_held.back().kind == kind)
        m_held.back().text += text;
    else
        m_held.push_back({text, kind, startsLine});
    m_heldSize += text.size();
    while (m_heldLimit != 0 && m_heldSize > m_heldLimit && !m_held.empty()) {
        std::string& oldest = m_held.front().text;
        // With a limit of 100 and 130 held, an oldest piece of 20 goes entirely, then 10 come off
        // the next.
        size_t cut = std::min(oldest.size(), m_heldSize - m_heldLimit);
        // A byte of 0x80 or more is two UTF-8 bytes here; never keep the second alone.
        while (cut < oldest.size() && (static_cast<unsigned char>(oldest[cut]) & 0xC0) == 0x80) ++cut;
        oldest.erase(0, cut);
        m_heldSize -= cut;
        if (oldest.empty()) m_held.erase(m_held.begin());
    }
}

void CTesterTranscript::SetPaused(bool paused) {
    if (paused == m_paused) return;
    m_paused = paused;
    if (paused) return;
    std::vector<Piece> held;
    held.swap(m_held);
    m_heldSize = 0;
    // Asked before the inserts, since they can change where the view stands relative to its end.
    const bool follow = ShouldFollowEnd(GetScroll());
    for (const Piece& piece : held) {
        if (const std::string shown = Shape(piece.text, piece.kind, piece.startsLine); !shown.empty())
            m_view.InsertAtEnd(shown, piece.kind);
    }
    if (follow) ScrollToBottom();
}

void CTesterTranscript::ViewCleared() {
    m_endBreaks = 2;
    m_answerEnded = false;
}
