#pragma once
#include <string>

#include "platform/Result.h"
#include "platform/Window.h"

// The one place where a result becomes words, so a failure reads the same on the desktop, in
// j3cli, in JSON and in the service history.

// What happened, in one line: "the unit or its cable was lost on /dev/ttyUSB0", "cancelled by
// SIGTERM", "/dev/ttyUSB0: Permission denied (EACCES)", "intel hex line checksum error"; empty
// for a success.
std::string ResultText(const CResult& result);
// The same as a log's error line: this program's and the transfer library's codes keep their
// number ("Error code 0xE2000022: intel hex line checksum error"); every other kind is
// ResultText, since a number of another table would only mislead.
std::string ResultLine(const CResult& result);
// The service history's end: "success", "failed", "unit lost", "timed out", "cancelled".
std::string ResultEnd(const CResult& result);
// The code a record or a JSON object keeps for support ("0xE2000022"): only the program's and
// the transfer library's codes; empty for every other kind.
std::string ResultCodeText(const CResult& result);

// An error box with the error icon and an OK button: what happened, under captionId.
int ShowResultBox(HWND window, const std::string& text, UINT captionId);
inline int ShowResultBox(HWND window, const CResult& result, UINT captionId) {
    return ShowResultBox(window, ResultText(result), captionId);
}
// The status line of window's top-level window first (it outlives the box), then the box.
void ShowResultBoxAndStatus(HWND window, const std::string& text, UINT captionId);
inline void ShowResultBoxAndStatus(HWND window, const CResult& result, UINT captionId) {
    ShowResultBoxAndStatus(window, ResultText(result), captionId);
}
