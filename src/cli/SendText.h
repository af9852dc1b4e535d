#pragma once
#include <string>
#include <vector>

class CCliSession;

// Splits the one plain argument of "send" and "macro" from the options (those that take a value
// keep it); FALSE, reported, when there are two.
bool SplitTextArgument(const char* name, const std::vector<std::string>& args, std::vector<std::string>& options,
                       std::string& text, bool& haveText);
// Makes contact, sends text as the Command Tester does (no purge, no terminator) and prints what
// the unit sends back during --listen seconds (default 1), without carriage returns. An exit code.
int SendTesterTextAndListen(CCliSession& session, const std::string& text);
