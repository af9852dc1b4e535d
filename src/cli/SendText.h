#pragma once
#include <string>
#include <vector>

class CCliSession;

// The one argument of "send" and "macro" that is not an option (a text that begins with "-"
// follows "--"); false, reported, when there are two.
bool OneTextArgument(const CCliSession& session, std::string& text, bool& haveText);
// Makes contact, sends text as the Command Tester does (no purge, no terminator) and prints what
// the unit sends back during --listen seconds (default 1), without carriage returns. An exit code.
int SendTesterTextAndListen(CCliSession& session, const std::string& text);
