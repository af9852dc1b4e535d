/*
 * Packs a text into a message's lParam for a synchronous send and reads it back on the receiving
 * side.
 */
#include "text/Messages.h"

#include "platform/Window.h"
#include "text/StringTable.h"

std::string TextFromLParam(LPARAM lParam) {
    // A null pointer arrives as 0 and is handled as an id, so it never reaches the std::string
    // constructor.
    if (lParam >= 0 && lParam < MAX_TEXT_ID) return LoadString(static_cast<UINT>(lParam));
    return std::string(reinterpret_cast<const char*>(lParam));
}

LRESULT SendTextMessage(HWND hWnd, UINT msg, const std::string& text) {
    return SendMessage(hWnd, msg, 0, reinterpret_cast<LPARAM>(text.c_str()));
}
