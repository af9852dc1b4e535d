#pragma once
#include <array>
#include <optional>
#include <string>

#include "platform/Types.h"

class CModel;
class CSerialPort;

// The Command Tester's rules, without widgets: what is sent when, how received bytes are shown,
// how the log follows its end, and how the macro editor stores the sixteen macros.

constexpr size_t kMacroCount = 16;
// Bytes shown per serial event; the rest waits in the port for the next one.
constexpr DWORD kTesterReadChunk = 64;

// What the log view of the tester offers.
class ITesterLog {
public:
    enum class Kind { Sent, Received };
    struct Scroll {
        int position = 0;  // first visible line or pixel
        int page = 0;      // visible lines or pixels; 0 when the view has no page yet
        int maximum = 0;   // of the range, so the last position is maximum - page
    };
    virtual ~ITesterLog() = default;
    virtual Scroll GetScroll() const = 0;
    // Inserts at the end, in the format of kind; no line break is added.
    virtual void InsertAtEnd(const std::string& text, Kind kind) = 0;
    virtual void ScrollToBottom() = 0;
};

// The echo colour of sent text, RGB(0, 153, 0), and a lighter green that reads as well on a dark
// background. Received text takes the view's own text colour, so it reads in any theme.
constexpr std::uint32_t kSentTextColour = 0x009900;
constexpr std::uint32_t kSentTextColourOnDark = 0x5cd65c;

// Follows the end only when the view was at the bottom (or had no page), so a user who scrolled
// up is not disturbed.
bool ShouldFollowEnd(const ITesterLog::Scroll& scroll);
void AppendLogText(ITesterLog& log, const std::string& text, ITesterLog::Kind kind);

// Nothing is sent while no unit was contacted or a task holds the line, and an empty text is
// never sent.
bool CanSendText(const CModel& model, const std::string& text);
// Every control of the page works while a unit is contacted (firmware status not 0).
bool AreTesterControlsEnabled(DWORD firmwareStatus);
// ... and no task holds the line: a cancelled capture still takes the rest of its picture, and
// text typed then would go out into it.
bool AreTesterControlsEnabled(const CModel& model);
// The semicolon rule: an entry that ends in ";" is sent as it stands.
bool EndsCommand(const std::string& entry);
// A macro click sends the entry line followed by the macro text, in one write.
std::string MacroSendText(const std::string& entry, const std::string& macroText);

// The sending rule: echoes the text in the sent format, writes it as it stands (no purge, no
// terminator), then echoes a line break. FALSE when nothing was sent (the entry keeps its text).
// A failed write is reported by the port; the text stays echoed.
bool SendTesterText(CModel& model, ITesterLog* log, const std::string& text);

// One serial event's share of what arrived: up to kTesterReadChunk bytes, one character per
// byte (the byte's value as its code point, as UTF-8), carriage returns left out. nullopt when
// the read failed or found nothing.
std::optional<std::string> ReadTesterChunk(CSerialPort& port);
// The text of received bytes as the log shows them.
std::string ReceivedBytesText(const std::uint8_t* bytes, size_t count);

// The macro editor's Save: stores each caption and text that differs, and notifies every
// index of both arrays, changed or not.
void StoreMacros(CModel& model, const std::array<std::string, kMacroCount>& captions,
                 const std::array<std::string, kMacroCount>& texts);
