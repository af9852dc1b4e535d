/*
 * Holds the tables of options and commands and parses a command's arguments against them. The
 * constructor looks up the command, registers the options that OptionsOf lists for it with a
 * QCommandLineParser, and copies what was parsed into m_given and m_operands under bare long
 * names. The first problem found becomes m_error, which callers test through Ok before they rely
 * on the rest. The accessors then read the copies, and Forwarded turns them back into arguments.
 */
#include "cli/Arguments.h"

#include <QCommandLineParser>
#include <QStringList>
#include <algorithm>

// Built on the first call and never changed after, so the pointers that FindOption returns into it
// stay valid while the program runs.
const std::vector<OptionEntry>& AllOptions() {
    static const std::vector<OptionEntry> options = {
        {"port", 'p', "P",
         "the serial port: /dev/ttyUSB0, ttyUSB0, its stable name, or a serial server as rfc2217://host:port "
         "(default: j3util's Port setting)"},
        {"timeout", 't', "S", "bounds every search for the unit, in seconds (default 20)"},
        {"json", 'j', "", "JSON on stdout: one object, or for load, capture and config a stream of events"},
        {"wire-log", 0, "LOG", "writes every byte each way, with its time and the line speed, to LOG"},
        {"verbose", 'v', "", "shows the verbose status lines and the loaders' log lines"},
        {"trace", 0, "", "shows the state machines' trace lines"},
        {"out", 0, "FILE", "the file to write"},
        {"force", 0, "", "restores a file saved from another unit all the same"},
        {"unit-serial", 0, "N",
         "the serial number on the unit's label, up to five digits: named in the service history, the "
         "configuration file and its name, and compared with a restore file's"},
        {"mcu", 0, "FILE.hex", "loads the MCU firmware"},
        {"svga", 0, "FILE.hex", "loads the SVGA firmware"},
        {"fpga", 0, "SLOT=FILE.bin", "loads an FPGA image into SLOT, 0 to 4"},
        {"all-ports", 0, "",
         "loads every unit that answers as a J3, on every port found and every stored serial server"},
        {"find", 0, "", "asks every port at once for a J3 and marks the ports where one answers"},
        {"listen", 0, "S", "how long the unit's answer is waited for and printed, in seconds (default 1)"},
        {"folder", 0, "F", "the firmware folder (default: the FirmwareFolder setting)"},
        {"server", 0, "URL", "the FTP server, a host or ftp://host:port/path (default: the FtpServer setting)"},
        {"yes", 0, "", "creates a missing folder without asking"},
        {"send-new", 0, "", "sends the items that are newer than what the unit runs"},
        {"history", 0, "FILE", "the service history to record the job in, or to read (default: see above)"},
        {"no-history", 0, "", "records nothing in the service history"},
        {"require-history", 0, "", "fails the run (exit 1, after the job) when its record cannot be written"},
        {"unit", 0, "SERIAL", "only the records of the unit with this serial number"},
        {"since", 0, "DATE", "only the records from DATE on: 2026-12-18 or 2026-12-18T10:00:00Z (UTC)"},
        {"csv", 0, "", "CSV on stdout, a header line first"},
        {"help", 'h', "", "shows this text"},
        {"version", 0, "", "shows the version of j3cli"},
    };
    return options;
}

// The two bare flags in a row are unitOptions and operands, in that order: "check" has false,
// true, so it takes files but no unit options. The last two lists are extraUsage and repeatable;
// "load" alone may repeat an option, its port.
const std::vector<CommandEntry>& AllCommands() {
    static const std::vector<CommandEntry> commands = {
        {"ports", "[--find [--timeout S]]", {"json", "find", "timeout"}, false, false, {}, {}},
        {"check", "FILE...", {"json"}, false, true, {}, {}},
        {"status", "", {"json"}, true, false, {}, {}},
        {"capture", "--out FILE.bmp", {"out", "json"}, true, false, {}, {}},
        {"config save", "--out FILE", {"out", "json"}, true, false, {}, {}},
        {"config restore", "FILE", {"force", "json"}, true, true, {}, {}},
        {"load",
         "--mcu FILE.hex | --svga FILE.hex | --fpga SLOT=FILE.bin",
         {"mcu", "svga", "fpga", "all-ports", "json"},
         true,
         false,
         {"... --port P1 --port P2 ... | --all-ports"},
         {"port"}},
        {"send", "TEXT", {"listen"}, true, true, {}, {}},
        {"macro", "N", {"listen"}, true, true, {}, {}},
        {"firmware fetch", "", {"folder", "server", "json", "yes", "trace"}, false, false, {}, {}},
        {"firmware status", "", {"folder", "send-new", "json"}, true, false, {}, {}},
        {"history", "", {"unit", "since", "json", "csv", "history"}, false, false, {}, {}},
    };
    return commands;
}

// Added by OptionsOf to each command whose unitOptions is true. A name here needs a row in
// AllOptions as well, or the constructor passes over it and the parser rejects the option as
// unknown.
const std::vector<std::string>& UnitOptions() {
    static const std::vector<std::string> options = {"port",    "timeout",    "wire-log",        "verbose",    "trace",
                                                     "history", "no-history", "require-history", "unit-serial"};
    return options;
}

// Leading dashes are dropped, so "--port" and "port" find the same row. Only long names are
// compared: "-p" becomes "p" and gives null. A name that is empty or all dashes is looked up as it
// stands and also gives null.
const OptionEntry* FindOption(const std::string& name) {
    const std::string bare =
        name.substr(name.find_first_not_of('-') == std::string::npos ? 0 : name.find_first_not_of('-'));
    for (const OptionEntry& o : AllOptions())
        if (o.name == bare) return &o;
    return nullptr;
}

// The name must match in full, blank included: "config save" is one name, and "config" alone gives
// null.
const CommandEntry* FindCommand(const std::string& name) {
    for (const CommandEntry& c : AllCommands())
        if (c.name == name) return &c;
    return nullptr;
}

// The order made here is kept by the parser setup, the check for repeats and Forwarded. For "send"
// it is listen, the nine unit options, then help: 11 names. A unit option that a command's own row
// already names is not added again, as the parser takes each name once.
std::vector<std::string> OptionsOf(const CommandEntry& command) {
    std::vector<std::string> names = command.options;
    if (command.unitOptions)
        for (const std::string& n : UnitOptions())
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    names.push_back("help");
    return names;
}

namespace {

// Latin-1 maps every byte to one character and back, so a value that is not UTF-8 survives
// the parser unchanged.
QString Bytes(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
// The way back must be Latin-1 too. The two bytes C3 A9 went in as two characters and come out as
// two bytes; toUtf8 would make four of them.
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// m_given is keyed by bare names, so this lets a caller ask for "--out" or "out" alike.
std::string Bare(const std::string& name) {
    const size_t start = name.find_first_not_of('-');
    return start == std::string::npos ? name : name.substr(start);
}

// The parser's message in j3cli's words: the option as it was typed.
std::string ErrorText(const QCommandLineParser& parser) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
        const std::string name = Bytes(unknown.front());
        // The parser reports names without dashes, so they are put back by length: "x" becomes
        // "-x" and "colour" becomes "--colour".
        return "unknown option \"" + std::string(name.size() == 1 ? "-" : "--") + name + "\"";
    }
    const std::string text = Bytes(parser.errorText());
    // Qt words this case as "Missing value after '--out'."; the text between the first and the
    // last quote gives "option --out needs a value". A message of another form is passed on
    // unchanged.
    const size_t open = text.find('\''), close = text.rfind('\'');
    if (text.rfind("Missing value", 0) == 0 && open != std::string::npos && close > open)
        return "option " + text.substr(open + 1, close - open - 1) + " needs a value";
    return text;
}

}  // namespace

CArguments::CArguments(const std::string& command, const std::vector<std::string>& args) {
    const CommandEntry* entry = FindCommand(command);
    if (entry == nullptr) {
        m_error = "unknown command \"" + command + "\"";
        return;
    }
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    m_order = OptionsOf(*entry);
    for (const std::string& name : m_order) {
        const OptionEntry* o = FindOption(name);
        // A name without a row in AllOptions is not registered.
        if (o == nullptr) continue;
        QStringList names{QString::fromStdString(o->name)};
        // Both names belong to one option, so asking the parser for the long name later also finds
        // what was typed as "-p".
        if (o->shortName != 0) names.prepend(QString(QChar(o->shortName)));
        // An empty valueName makes the option a flag; with any other text the parser expects a
        // value.
        parser.addOption(
            QCommandLineOption(names, QString::fromStdString(o->help), QString::fromStdString(o->valueName)));
    }
    // The parser takes the first entry as the program's name and skips it; without this one the
    // user's first argument would be lost.
    QStringList list{QStringLiteral("j3cli")};
    for (const std::string& a : args) list << Bytes(a);
    const bool parsed = parser.parse(list);
    for (const std::string& name : m_order) {
        const QString key = QString::fromStdString(name);
        if (!parser.isSet(key)) continue;
        // The entry is made before any value is added, so a flag ends up present with an empty
        // list. Has relies on the entry, Value on the list.
        std::vector<std::string>& values = m_given[name];
        for (const QString& v : parser.values(key)) values.push_back(Bytes(v));
    }
    for (const QString& operand : parser.positionalArguments()) m_operands.push_back(Bytes(operand));
    // One error is kept, in this order: a parse error, an operand the command does not take, then
    // a contradiction between options.
    if (!parsed) {
        m_error = ErrorText(parser);
    } else if (!entry->operands && !m_operands.empty()) {
        // An operand can still begin with a dash here, when it came after "--" or is a lone "-".
        m_error = m_operands.front().rfind('-', 0) == 0 ? "unknown option \"" + m_operands.front() + "\""
                                                        : "unexpected argument \"" + m_operands.front() + "\"";
    } else {
        m_error = ConflictText(*entry);
    }
}

std::string CArguments::ConflictText(const CommandEntry& entry) const {
    for (const std::string& name : m_order) {
        const auto it = m_given.find(name);
        // A flag has no values, so "-v -v" passes; "--out a --out b" has two and is refused.
        if (it == m_given.end() || it->second.size() < 2) continue;
        if (std::find(entry.repeatable.begin(), entry.repeatable.end(), name) != entry.repeatable.end()) continue;
        return "--" + name + " is given twice (\"" + it->second[0] + "\" and \"" + it->second[1] + "\"); give it once";
    }
    if (Has("no-history") && Has("history")) return "give --history FILE or --no-history, not both";
    if (Has("no-history") && Has("require-history")) return "give --require-history or --no-history, not both";
    return {};
}

bool CArguments::Has(const std::string& option) const { return m_given.count(Bare(option)) != 0; }

// Empty for a flag as well as for an option not given, so flags are asked for with Has. "--out="
// gives an empty string, which is a value.
std::optional<std::string> CArguments::Value(const std::string& option) const {
    const auto it = m_given.find(Bare(option));
    if (it == m_given.end() || it->second.empty()) return std::nullopt;
    return it->second.back();
}

std::vector<std::string> CArguments::Values(const std::string& option) const {
    const auto it = m_given.find(Bare(option));
    return it == m_given.end() ? std::vector<std::string>{} : it->second;
}

// Follows the table's order, not the typed one. "-p A -p B" becomes "--port=A" and "--port=B";
// joining with "=" keeps a value that begins with a dash from being read as an option. Operands
// are not included.
std::vector<std::string> CArguments::Forwarded(const std::vector<std::string>& except) const {
    std::vector<std::string> out;
    for (const std::string& name : m_order) {
        const auto it = m_given.find(name);
        if (it == m_given.end() || std::find(except.begin(), except.end(), name) != except.end()) continue;
        if (it->second.empty()) out.push_back("--" + name);
        for (const std::string& value : it->second) out.push_back("--" + name + "=" + value);
    }
    return out;
}
