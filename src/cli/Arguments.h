#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

// Every option of j3cli, described once: the usage text, every command's parser and the checks
// of the man page and the bash completion all read these tables. A new option is one row in
// AllOptions() and its name in its commands' rows of AllCommands().
struct OptionEntry {
    std::string name;       // the long name without its dashes: "port"
    char shortName = 0;     // 'p', or 0 for none
    std::string valueName;  // "P" for an option that takes a value, empty for a flag
    std::string help;       // one line for the usage text
};

struct CommandEntry {
    std::string name;                     // as typed: "config save"
    std::string lead;                     // what the synopsis shows first: "FILE...", "--out FILE.bmp"
    std::vector<std::string> options;     // long names; those not named in lead are shown in brackets
    bool unitOptions = false;             // also takes the options of a command that talks to the unit
    bool operands = false;                // takes arguments that are not options (files, a text)
    std::vector<std::string> extraUsage;  // further synopsis lines after "j3cli NAME "
    std::vector<std::string> repeatable;  // options that may be given more than once; others take one value
};

const std::vector<OptionEntry>& AllOptions();
const std::vector<CommandEntry>& AllCommands();
// The options of every command that talks to the unit: port, timeout, wire-log, verbose, trace.
const std::vector<std::string>& UnitOptions();
const OptionEntry* FindOption(const std::string& name);
const CommandEntry* FindCommand(const std::string& name);
// Every option a command takes, lead and unit options included, "help" last.
std::vector<std::string> OptionsOf(const CommandEntry& command);

// The command line after a command's name, parsed by QCommandLineParser: "--port P",
// "--port=P", "-p P", "-pP" and "-jv" all work; a repeated option keeps every value; "--" ends
// the options. Names may be given with or without their dashes. The bytes of every value are
// kept exactly as given, UTF-8 or not. An option that takes one value given twice, and
// --history with --no-history, are errors: the run would otherwise act on one of them silently.
class CArguments {
public:
    CArguments(const std::string& command, const std::vector<std::string>& args);
    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }
    bool Has(const std::string& option) const;
    // The value given; of an option given more than once, the last.
    std::optional<std::string> Value(const std::string& option) const;
    std::vector<std::string> Values(const std::string& option) const;
    const std::vector<std::string>& Operands() const { return m_operands; }
    // The options given, in their long form, for a child run of the same command; except holds
    // the names to leave out.
    std::vector<std::string> Forwarded(const std::vector<std::string>& except) const;

private:
    // What the options given contradict; empty when nothing.
    std::string ConflictText(const CommandEntry& entry) const;

    std::map<std::string, std::vector<std::string>> m_given;  // name: values (none for a flag)
    std::vector<std::string> m_operands;
    std::vector<std::string> m_order;  // names in the order of the command's table
    std::string m_error;
};
