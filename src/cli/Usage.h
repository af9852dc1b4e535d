#pragma once
#include <string>

// j3cli --help: the synopsis of every command and the list of options, both made from the
// option tables, and what each command does.
std::string UsageText();
