/*
 * Writes messages, status and progress to stderr and JSON events to stdout, with one shared
 * OutputState behind them. It remembers whether an unfinished progress line must be erased first,
 * and which error and result FinishRun has to account for.
 */
#include "cli/Output.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "cli/Json.h"

namespace {

struct OutputState {
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool progressShown = false;  // a progress line stands on the terminal without its newline
    bool json = false;
    bool resultEmitted = false;
    std::string lastError;
};

OutputState& State() {
    // Built on first use, so the terminal check runs once and holds for the whole run.
    static OutputState state;
    return state;
}

void ClearProgress() {
    OutputState& s = State();
    if (!s.progressShown) return;
    // Returns to the first column and erases to the end of the line.
    std::fputs("\r\033[K", stderr);
    s.progressShown = false;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

void CliError(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters, in lastError too.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    ClearProgress();
    std::fputs(buffer, stderr);
    State().lastError = Trimmed(buffer);
}

void CliStatus(const std::string& line) {
    ClearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CliProgress(const std::string& line, bool done) {
    OutputState& s = State();
    if (s.terminal) {
        // Erasing after the text removes the tail of a longer previous line.
        std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), done ? "\n" : "");
        s.progressShown = !done;
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

bool IsTerminalProgress() { return State().terminal; }

void SetJsonStream(bool on) { State().json = on; }
bool IsJsonStream() { return State().json; }

void EmitEvent(const std::string& event, const std::string& fields) {
    if (!State().json) return;
    std::printf("{\"event\":%s%s%s}\n", JsonString(event).c_str(), fields.empty() ? "" : ",", fields.c_str());
    std::fflush(stdout);
}

void EmitResult(bool ok, const std::string& fields) {
    // Set even when the stream is off and EmitEvent prints nothing.
    State().resultEmitted = true;
    EmitEvent("result", std::string("\"ok\":") + (ok ? "true" : "false") + (fields.empty() ? "" : ",") + fields);
}

void FinishRun(int exitCode) {
    ClearProgress();
    OutputState& s = State();
    // A result already sent stands, so the stream does not get a second one.
    if (!s.json || s.resultEmitted) return;
    EmitResult(exitCode == 0, "\"exitCode\":" + std::to_string(exitCode) + ",\"error\":" + JsonString(s.lastError));
}
