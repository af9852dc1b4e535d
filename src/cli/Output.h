#pragma once
#include <string>

#include "cli/Json.h"

// Where j3cli's lines go. Messages and status lines go to stderr, results to stdout. On a
// terminal the progress line is redrawn in place and cleared before any other line; elsewhere
// it is printed as plain lines. With a JSON stream every event is one JSON object on a line of
// stdout, and the run ends with one result object, also when it failed.

// A message about the run ("j3cli load: ..."), printf-style; the last one is the error a
// failed run's JSON result carries.
void CliError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last message CliError gave, without its line end; empty when there was none.
const std::string& LastCliError();
// A status line of the machines (or any other line for stderr).
void CliStatus(const std::string& line);
// The progress line: redrawn in place on a terminal (done leaves it standing), else a line.
void CliProgress(const std::string& line, bool done);

// Writes out what stdout holds. When its reader has gone (`j3cli ... | head`: SIGPIPE is
// ignored, so the write fails with EPIPE) the output ends there: stdout then leads nowhere, no
// further byte is written to the pipe, this is said once on stderr, and the job goes on to its
// own end.
void FlushStdout();

// True when stderr is a terminal, where the progress line is redrawn in place.
bool IsTerminalProgress();

// Turns the JSON event stream on for this run.
void SetJsonStream(bool on);
bool IsJsonStream();
// {"event":"<event>",<fields>}.
void EmitEvent(const std::string& event, const CJsonObject& fields = {});
// The result object; ok tells success.
void EmitResult(bool ok, const CJsonObject& fields = {});
// A fault that fails the run although its task went on to its end (a wire log that could not
// be written): reported at once, the result then says failed, and the exit code is at least 1.
void NoteRunFault(const std::string& message);
// The exit code with the run's faults taken in.
int ExitCodeWithFaults(int exitCode);
// Called once at the end with the exit code: a JSON stream that has no result yet gets one
// carrying the code and the last error.
void FinishRun(int exitCode);
// How the job of a failed run ended, for its JSON result ("end": "timed out", "unit lost", ...),
// in the service history's words.
void NoteRunEnd(const std::string& end);
