#include "text/ErrorText.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "platform/Result.h"
#include "platform/SystemText.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

struct ServerResponse {
    std::mutex lock;
    DWORD code = 0;
    std::string text;
};

std::atomic<InternetErrorTextSource> g_internetTexts{nullptr};

ServerResponse& TheResponse() {
    static ServerResponse response;
    return response;
}

// The few codes of the unit's original host platform that the logic keeps, and the program's
// own; errno values never reach them.
std::string KeptPlatformText(DWORD code) {
    switch (code) {
        case ERROR_IO_PENDING:
            return "The operation is still in progress";
        case ERROR_CANCELLED:
            return "The operation was cancelled by the user";
        case ERROR_TIMEOUT:
            return "The operation timed out";
        case ERROR_INVALID_DATA:
            return "The data is invalid";
        case ERROR_NOT_REGULAR_FILE:
            return "Not a regular file";
        case ERROR_BAD_PORT_NAME:
            return "A port name is a device such as ttyUSB0, a path such as /dev/ttyUSB0 without \"..\", or a "
                   "serial server as rfc2217://host:port with a TCP port from 1 to 65535";
        case ERROR_SERIAL_SERVER_NOT_FOUND:
            return "The serial server's host name could not be found: check the name, or give its address";
        case ERROR_SERIAL_SERVER_SILENT:
            return "The serial server did not answer in time: check that its port is set up for RFC 2217 "
                   "(telnet with serial port control) and that the server is not stuck";
        case ERROR_SERIAL_SERVER_NO_PORT_CONTROL:
            return "The serial server refused serial port control: set its port up for RFC 2217, not as a plain "
                   "telnet or TCP port";
        default:
            return {};
    }
}

void StripLineEnds(std::string& text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
}

std::string InternetText(DWORD code) {
    // The library's own code 3 is a malformed URL; as the extended error it is the server's
    // refusal, whose reason follows in its answer.
    if (code == INTERNET_EXTENDED_ERROR) return "The server refused the request";
    const InternetErrorTextSource source = g_internetTexts.load();
    return source ? source(code) : std::string();
}

}  // namespace

void SetInternetErrorTextSource(InternetErrorTextSource source) { g_internetTexts = source; }

void SetLastServerResponse(DWORD code, std::string text) {
    ServerResponse& r = TheResponse();
    std::lock_guard guard(r.lock);
    r.code = code;
    r.text = std::move(text);
}

void GetLastServerResponse(DWORD& code, std::string& text) {
    ServerResponse& r = TheResponse();
    std::lock_guard guard(r.lock);
    code = r.code;
    text = r.text;
}

std::string GetErrorText(DWORD code) {
    std::string text;
    if (code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
        text = InternetText(code);
        StripLineEnds(text);
        if (code == INTERNET_EXTENDED_ERROR) {
            DWORD responseCode = 0;
            std::string response;
            GetLastServerResponse(responseCode, response);
            StripLineEnds(response);
            // The reply line carries its own code ("550 j3m0110.hex: No such file").
            text += Format("\r\nThe server answered: %s", response);
        }
    } else if (IsProgramCode(code)) {
        text = FindMessageText(code);
    } else if (std::string kept = KeptPlatformText(code); !kept.empty()) {
        text = std::move(kept);
    } else {
        text = GetSystemErrorText(code);
    }
    StripLineEnds(text);
    return text;
}

std::string FormatSystemFailure(UINT whatFailedId, const std::string& subject, DWORD code) {
    const CResult result = CResult::FromOperation(code, subject);
    // The system's failures by the errno's name a technician can look up; the program's own
    // codes, which no system table holds, by their number.
    if (result.kind == ResultKind::System)
        return Format("%s: %s (%s)", Format(whatFailedId, subject), GetErrorText(code), ErrnoName(code));
    return Format(IDS_SYSTEM_FAILURE, Format(whatFailedId, subject), GetErrorText(code), code);
}
