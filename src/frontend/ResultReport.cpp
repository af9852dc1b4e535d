/*
 * Turns a result into text by switching on its kind, since the kind decides what the code field
 * means. ResultText builds the sentence, ResultLine puts the number in front where KeepsItsNumber
 * allows it, and ResultEnd reduces the kind to a fixed word. The two box functions take finished
 * text and show it in a window.
 */
#include "frontend/ResultReport.h"

#include "platform/MessageBox.h"
#include "platform/SystemText.h"
#include "serial/NetworkPortName.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

namespace {

bool KeepsItsNumber(const CResult& result) {
    return result.kind == ResultKind::Program || result.kind == ResultKind::Internet;
}

// Whole seconds drop the decimals: 2000 gives "2 s", 1500 gives "1.5 s".
std::string Seconds(DWORD ms) { return ms % 1000 == 0 ? Format("%u s", ms / 1000) : Format("%.1f s", ms / 1000.0); }

}  // namespace

std::string ResultText(const CResult& result) {
    switch (result.kind) {
        case ResultKind::Success:
            return {};
        case ResultKind::System: {
            // With an operation string the whole sentence is built elsewhere; the lines below
            // serve only a result that has none.
            if (result.operation != 0) return FormatSystemFailure(result.operation, result.subject, result.code);
            std::string text = GetSystemErrorText(result.code);
            if (text.empty()) text = "system error";
            text += " (" + ErrnoName(result.code) + ")";
            return result.subject.empty() ? text : result.subject + ": " + text;
        }
        case ResultKind::Internet:
        case ResultKind::Program: {
            std::string text = GetErrorText(result.code);
            // A code without a text still shows its number, so the line is never empty for these
            // kinds.
            if (text.empty()) text = Format("error 0x%08X", result.code);
            if (result.operation != 0) return Format(result.operation, result.subject) + ": " + text;
            return text;
        }
        case ResultKind::Cancelled:
            return "cancelled by the user";
        case ResultKind::Signalled:
            return "cancelled by " + SignalName(static_cast<int>(result.code));
        // Here the code is the time waited in milliseconds, not an error number, and 0 leaves it
        // out. A wait for "an answer" on /dev/ttyUSB0 with code 2000 reads "timed out waiting for
        // an answer on /dev/ttyUSB0 for 2 s".
        case ResultKind::TimedOut: {
            std::string text = "timed out";
            if (!result.waitedFor.empty()) text += " waiting for " + result.waitedFor;
            if (!result.subject.empty()) text += " on " + result.subject;
            if (result.code != 0) text += " for " + Seconds(result.code);
            return text;
        }
        case ResultKind::UnitLost:
            return DescribePortLoss(result.subject);
    }
    // The switch has no default label, so a compiler can warn when a kind is added without words
    // for it.
    return {};
}

std::string ResultLine(const CResult& result) {
    if (KeepsItsNumber(result)) return Format(IDS_ERROR_CODE, result.code, ResultText(result));
    return ResultText(result);
}

std::string ResultEnd(const CResult& result) {
    switch (result.kind) {
        case ResultKind::Success:
            return "success";
        case ResultKind::Cancelled:
        case ResultKind::Signalled:
            return "cancelled";
        case ResultKind::TimedOut:
            return "timed out";
        case ResultKind::UnitLost:
            return "unit lost";
        // System, Internet and Program results end here.
        default:
            return "failed";
    }
}

std::string ResultCodeText(const CResult& result) {
    return KeepsItsNumber(result) ? Format("0x%08X", result.code) : std::string();
}

int ShowResultBox(HWND window, const std::string& text, UINT captionId) {
    return MessageBox(window, text, LoadString(captionId), MB_ICONERROR | MB_OK);
}

void ShowResultBoxAndStatus(HWND window, const std::string& text, UINT captionId) {
    SendTextMessage(GetTopLevelWindow(window), WM_STATUS_LINE, text);
    ShowResultBox(window, text, captionId);
}
