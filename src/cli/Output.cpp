/*
 * Carries the program's messages, progress line and JSON events, with one OutputState shared by
 * all the functions. Messages and status lines first clear a progress line that still stands on
 * the terminal. Events go to stdout and are flushed one by one, so a reader sees them as they
 * happen. Faults noted along the way are kept until the result and exit code are made, and
 * FinishRun, called last, supplies a JSON result if none was emitted.
 */
#include "cli/Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/Commands.h"
#include "cli/Json.h"

namespace {

// A terminal that takes no escape sequences (TERM=dumb, an editor's shell buffer) shows them as
// text: there the rest of a shorter line is blanked with spaces.
bool TakesEscapes() {
    // An unset TERM counts as able to take escapes.
    const char* term = std::getenv("TERM");
    return term == nullptr || std::strcmp(term, "dumb") != 0;
}

struct OutputState {
    bool terminal = ::isatty(STDERR_FILENO) == 1;
    bool escapes = TakesEscapes();
    bool progressShown = false;  // a progress line stands on the terminal without its newline
    size_t progressWidth = 0;    // how long the line standing there is
    bool json = false;
    bool resultEmitted = false;
    bool stdoutClosed = false;
    std::string lastError;
    std::string fault;  // the first fault noted
    std::string end;    // how the run's job ended, where one failed: "timed out", "unit lost", ...
};

OutputState& State() {
    // Built on first use, so the terminal and TERM are looked at once and the answers hold for the
    // whole run.
    static OutputState state;
    return state;
}

void ClearProgress() {
    OutputState& s = State();
    if (!s.progressShown) return;
    // Without escapes the line is overwritten with as many spaces as it was long, and the second
    // return brings the cursor back to the start.
    if (s.escapes)
        std::fputs("\r\033[K", stderr);
    else
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(s.progressWidth), "");
    s.progressShown = false;
    s.progressWidth = 0;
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
    // Text beyond 2047 characters is cut off, both on stderr and in lastError.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    ClearProgress();
    std::fputs(buffer, stderr);
    State().lastError = Trimmed(buffer);
}

const std::string& LastCliError() { return State().lastError; }

void CliStatus(const std::string& line) {
    ClearProgress();
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CliProgress(const std::string& line, bool done) {
    OutputState& s = State();
    if (s.terminal) {
        if (s.escapes) {
            std::fprintf(stderr, "\r%s\033[K%s", line.c_str(), done ? "\n" : "");
        } else {
            // If a 12-character line follows one of 20, 8 spaces blank the old tail; a line at
            // least as long needs none.
            const int rest = s.progressWidth > line.size() ? static_cast<int>(s.progressWidth - line.size()) : 0;
            std::fprintf(stderr, "\r%s%*s%s", line.c_str(), rest, "", done ? "\n" : "");
        }
        // A finished line is no longer marked as shown, so a later ClearProgress leaves it
        // standing.
        s.progressShown = !done;
        s.progressWidth = done ? 0 : line.size();
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void FlushStdout() {
    OutputState& s = State();
    // stdoutClosed is set before the message goes out, so the switch to /dev/null and its notice
    // happen once.
    if (std::fflush(stdout) == 0 || errno != EPIPE || s.stdoutClosed) return;
    s.stdoutClosed = true;
    // What stdio still holds, and every later line, goes to /dev/null instead of the pipe.
    if (const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    // Clears the error mark that the failed write left on the stream, which is used further with
    // its new target.
    std::clearerr(stdout);
    CliStatus(
        "j3cli: standard output was closed by the program reading it; what was still to be printed there "
        "is dropped (the job itself is not cancelled)");
}

bool IsTerminalProgress() { return State().terminal; }

void SetJsonStream(bool on) { State().json = on; }
bool IsJsonStream() { return State().json; }

void EmitEvent(const std::string& event, const CJsonObject& fields) {
    if (!State().json) return;
    std::printf("%s\n", CJsonObject().Add("event", event).Append(fields).Text().c_str());
    FlushStdout();
}

void EmitResult(bool ok, const CJsonObject& fields) {
    OutputState& s = State();
    // Set even without a JSON stream; FinishRun reads it so as not to add a second result.
    s.resultEmitted = true;
    // A fault overrides a success: the result says false and carries the fault as its error. A
    // result that already failed keeps the caller's fields.
    if (ok && !s.fault.empty()) {
        EmitEvent(
            "result",
            CJsonObject().Add("ok", false).Append(fields).Add("exitCode", int{kExitFailed}).Add("error", s.fault));
        return;
    }
    EmitEvent("result", CJsonObject().Add("ok", ok).Append(fields));
}

void NoteRunFault(const std::string& message) {
    OutputState& s = State();
    // The message goes through "%s", so a percent sign in it is not read as a format.
    CliError("%s\n", message.c_str());
    // The first fault is kept, since later ones may follow from it.
    if (s.fault.empty()) s.fault = message;
}

// A nonzero code stays as it is, because it already tells of a failure.
int ExitCodeWithFaults(int exitCode) { return exitCode == 0 && !State().fault.empty() ? kExitFailed : exitCode; }

void FinishRun(int exitCode) {
    ClearProgress();
    OutputState& s = State();
    if (s.json && !s.resultEmitted) {
        CJsonObject fields;
        fields.Add("exitCode", exitCode).Add("error", s.lastError);
        if (!s.end.empty()) fields.Add("end", s.end);
        EmitResult(exitCode == 0, fields);
    }
    FlushStdout();
}

void NoteRunEnd(const std::string& end) { State().end = end; }
