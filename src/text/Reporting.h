#pragma once
#include <string>
#include <utility>

#include "platform/MessageBox.h"
#include "platform/SystemText.h"
#include "platform/Window.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

// Status lines for a class T that knows its window (T provides HWND GetHwnd() const). Lines go
// to the top-level window of T's window, which decides where they are shown.
template <class T>
class CDisplayStatusClient {
public:
    virtual ~CDisplayStatusClient() = default;

    template <class... A>
    void DisplayStatus(TextOrId textOrId, A&&... args) {
        SendTextMessage(TopLevel(), WM_STATUS_LINE, Format(textOrId, std::forward<A>(args)...));
    }
    // A bare string id travels as the id; the receiver loads it.
    void DisplayStatus(UINT id) { SendMessage(TopLevel(), WM_STATUS_LINE, 0, static_cast<LPARAM>(id)); }

    template <class... A>
    void DisplayVerboseStatus(TextOrId textOrId, A&&... args) {
        SendTextMessage(TopLevel(), WM_VERBOSE_STATUS, Format(textOrId, std::forward<A>(args)...));
    }
    void DisplayVerboseStatus(UINT id) { SendMessage(TopLevel(), WM_VERBOSE_STATUS, 0, static_cast<LPARAM>(id)); }

private:
    HWND TopLevel() const { return GetTopLevelWindow(static_cast<const T*>(this)->GetHwnd()); }
};

// Error boxes for a class T that knows its window: the text goes to the status line first,
// then into a message box owned by T's window.
template <class T>
class CPopupErrorClient {
public:
    virtual ~CPopupErrorClient() = default;

    template <class... A>
    int PopupError(UINT style, UINT captionId, TextOrId textOrId, A&&... args) {
        const HWND owner = static_cast<const T*>(this)->GetHwnd();
        const std::string text = Format(textOrId, std::forward<A>(args)...);
        SendTextMessage(GetTopLevelWindow(owner), WM_STATUS_LINE, text);
        return MessageBox(owner, text, LoadString(captionId), style);
    }
};

// A message box with the text of a result code, the error icon and an OK button.
int ShowErrorBox(HWND window, DWORD code, UINT captionId);

// What the log-line rule needs of a log view.
class ILogView {
public:
    virtual ~ILogView() = default;
    virtual bool IsEmpty() const = 0;
    // True also when the view has no scroll range.
    virtual bool IsAtBottom() const = 0;
    // Inserts text at the end of what the view holds.
    virtual void AppendText(const std::string& text) = 0;
    virtual void ScrollToBottom() = 0;
};

// Adds a line to a log view; follows the end only when the user had not scrolled away from it.
void AppendLogLine(ILogView& view, const std::string& line);

// "hh:mm:ss " in front of a Firmware page log line.
std::string FormatTimePrefix(const LocalTime& time);
std::string TimePrefixNow();
