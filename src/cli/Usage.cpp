/*
 * Builds the text of j3cli --help: a version line, a synopsis, a fixed description and a list of
 * options. The synopsis comes from the command table and the option list from the option table, so
 * a new entry in either appears without a change here. For each command the option names are
 * looked up, put in brackets and handed on as words, which are then joined into lines of limited
 * width.
 */
#include "cli/Usage.h"

#include <algorithm>

#include "Version.h"
#include "cli/Arguments.h"

namespace {

// Compared before a word is added, its blank included: a line of 100 characters takes a word of 9
// (110) but not one of 10 (111).
constexpr size_t kWidth = 110;
// Blanks before the first word of a continued line: 17 are laid down at the break, and the one put
// in front of each word is the 18th.
constexpr size_t kContinuation = 18;

// "[--port P]": the options of a command that its lead does not name already.
std::string Bracketed(const std::string& name) {
    const OptionEntry* o = FindOption(name);
    if (o == nullptr) return {};
    return "[--" + o->name + (o->valueName.empty() ? "" : " " + o->valueName) + "]";
}

// Whether text names the option: "--out" as a word of its own.
bool Names(const std::string& text, const std::string& name) {
    const std::string word = "--" + name;
    // "--unit" is also found at the start of "--unit-serial N", where the next character is '-',
    // so the search goes on one place further until a whole word matches or the text ends.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if (end == text.size() || text[end] == ' ') return true;
    }
    return false;
}

// Appends head and the words to out, breaking only between words: one wider than the line is not
// split but overruns kWidth.
void AddWrapped(std::string& out, const std::string& head, const std::vector<std::string>& words) {
    std::string line = head;
    for (const std::string& w : words) {
        // The second test stops a useless break. A fresh continued line has 17 characters, so
        // without it a very long word would push out a line of blanks; a head such as "usage:
        // j3cli ports" (18) likewise keeps its first word.
        if (line.size() + 1 + w.size() > kWidth && line.size() > kContinuation) {
            out += line + "\n";
            line = std::string(kContinuation - 1, ' ');
        }
        line += " " + w;
    }
    out += line + "\n";
}

std::string Synopsis() {
    std::string out;
    bool first = true;
    for (const CommandEntry& c : AllCommands()) {
        // Both prefixes are 7 characters, so the command names start in one column.
        const std::string head = std::string(first ? "usage: " : "       ") + "j3cli " + c.name;
        first = false;
        std::vector<std::string> words;
        if (!c.lead.empty()) words.push_back(c.lead);
        std::vector<std::string> names = OptionsOf(c);
        // Relies on OptionsOf putting help last: pop_back takes whatever stands at the end, and is
        // undefined on an empty vector.
        names.pop_back();  // help stands once, at the end
        for (const std::string& name : names) {
            const bool inLead = Names(c.lead, name);
            bool inExtra = false;
            for (const std::string& e : c.extraUsage) inExtra = inExtra || Names(e, name);
            const bool own = std::find(c.options.begin(), c.options.end(), name) != c.options.end();
            // An option named in the lead is left out in either case. One named in an extra line
            // is left out only if it is in c.options; a name that OptionsOf adds beyond those
            // still gets its brackets here.
            if (inLead || (own && inExtra)) continue;
            words.push_back(Bracketed(name));
        }
        AddWrapped(out, head, words);
        // The extra text goes in as a single word, so it is not broken inside. After a head longer
        // than 18 characters, such as that of config (19), text that does not fit moves whole to
        // the next line; after load (17) it stays and overruns.
        for (const std::string& e : c.extraUsage) AddWrapped(out, "       j3cli " + c.name, {e});
    }
    out += "       j3cli --help | --version\n";
    return out;
}

std::string OptionList() {
    std::string out = "options:\n";
    for (const OptionEntry& o : AllOptions()) {
        // Four blanks take the place of "-x, " where there is no short name, which keeps the long
        // names in one column.
        std::string names = std::string("  ") + (o.shortName != 0 ? std::string("-") + o.shortName + ", " : "    ") +
                            "--" + o.name + (o.valueName.empty() ? "" : " " + o.valueName);
        // The help text starts after 28 characters, or two blanks after longer names: 20
        // characters are padded to 28, 27 to 29.
        names.resize(std::max<size_t>(names.size() + 2, 28), ' ');
        out += names + o.help + "\n";
    }
    return out;
}

// Printed as it stands, without AddWrapped, so the text carries its own breaks and indents.
// Commands, defaults and exit codes are repeated here in words, and a change to them elsewhere
// needs one here too.
const char* const kDescription =
    "ports   lists the serial ports found (USB adapters, built-in ports, running j3sim units), each\n"
    "        with its stable /dev/serial/by-id name and the adapter's description, then the serial\n"
    "        servers added in j3util's View > Options as rfc2217://host:port, each with whether it\n"
    "        takes a connection now (reachable, or unreachable and why)\n"
    "check   checks firmware and configuration files as a load or restore would, without a unit:\n"
    "        kind and revision from the name, HEX records, window, used end, reconciliation, CRC\n"
    "status  opens the port (default: the Port setting of j3util), finds the unit and its line\n"
    "        speed and prints its firmware status and revisions; status lines go to stderr\n"
    "capture finds the unit as status does, then writes a picture of its screen to FILE.bmp\n"
    "        (the unit must run its firmware); progress goes to stderr\n"
    "config  save reads the unit's configuration memory into FILE; restore checks FILE whole,\n"
    "        writes it into the unit and resets it; a FILE saved from another unit than --unit-serial\n"
    "        names is refused (--force: written all the same)\n"
    "load    loads one firmware file into the unit and checks that the unit then reports the\n"
    "        revision the file's name carries (j3m0136.hex is 01.36); SLOT is the FPGA slot, 0 to 4;\n"
    "        with several --port, or --all-ports (every port, stored serial servers included, whose\n"
    "        unit answers as a J3), every unit is loaded at the same time and a table ends the run\n"
    "        (exit 0 only when all succeeded, else the code the failed ones share, else 1); a port\n"
    "        given twice is refused\n"
    "send    finds the unit, writes TEXT exactly as given (no \";\" is added, nothing is purged) and\n"
    "        prints what the unit sends back within --listen seconds (1), carriage returns left out\n"
    "macro   sends macro N (1 to 16) of j3util's Command Tester as send does\n"
    "firmware fetch copies the firmware files that are newer than the folder's (default: the\n"
    "        FirmwareFolder setting) from the maker's FTP server (default: the FtpServer setting; a\n"
    "        host or ftp://host:port/path) into the folder, as j3util's \"Check for New Files\" does;\n"
    "        prints the files copied (--json: server, folder, copied, failed, result, error), the\n"
    "        steps go to stderr; --yes creates a missing folder; Ctrl-C cancels (exit 130), leaving\n"
    "        the folder as it was\n"
    "firmware status finds the unit and prints, for the MCU, the SVGA and FPGA 0 to 4, the revision\n"
    "        the unit runs beside the one the folder offers (default: the FirmwareFolder setting), as\n"
    "        j3util's Firmware page shows them; --send-new then sends the newer ones in the order\n"
    "        MCU, SVGA, FPGA 0 to 4, as \"Send All New Firmware to J3\" does (exit 0 only when every\n"
    "        load and its revision check succeeded)\n"
    "history prints the service history, newest first: every job done to a unit by j3cli or j3util\n"
    "        (contact when something changed, loads, configuration save and restore, capture), with\n"
    "        its time (UTC), the unit, the file and how it ended (--json: the records as JSON lines)\n"
    "\n"
    "Every command that talks to the unit records its job in the service history (--history FILE,\n"
    "default: the HistoryFile setting, else ~/.local/share/Ulvanter/J3 Utility/history.jsonl;\n"
    "--no-history: none). A record that cannot be written is said once and is a \"history\" event\n"
    "of --json; the job goes on, and with --require-history the run then exits 1.\n"
    "--unit-serial N gives the serial number on the unit's label (the unit tells none itself):\n"
    "the J3 found on the port carries it in its status, its configuration file, the restore's\n"
    "comparison and every record, which history --unit N finds.\n"
    "Files are checked, and a file to write is checked to be writable, before the port is opened.\n"
    "A port is a device (/dev/ttyUSB0, ttyUSB0) or its stable name, with or without\n"
    "/dev/serial/by-id/ in front, or a port of a serial device server (RFC 2217) as\n"
    "rfc2217://host:port or rfc2217://[IPv6 address]:port. --wire-log writes every byte each way, with its time and "
    "the\n"
    "line speed, to LOG (LOG.<port> for each of several ports). --json on load, capture and config\n"
    "gives a JSON-lines stream of events (status, contact, progress, retry, history) ending in a result.\n"
    "--timeout limits the search for the unit (default 20 s): the contact, and every search a\n"
    "task makes for the unit (after \"#LDM;\", after a reset); a task that follows ends on its own\n"
    "time-outs\n"
    "\n"
    "exit codes: 0 a J3 answered and the command succeeded, 1 a query, a task, a file or the\n"
    "            revision check failed, or the identity is unknown, 2 usage,\n"
    "            3 no port, 4 the port could not be opened, 5 no answer within the time-out,\n"
    "            6 another device than a J3 answered, 130 (143, 129) cancelled by SIGINT (SIGTERM,\n"
    "            SIGHUP); a closed standard output ends the output, not the job\n";

}  // namespace

std::string UsageText() {
    return std::string("j3cli ") + J3_VERSION_TEXT + ": the J3 Utility from a terminal\n\n" + Synopsis() + "\n" +
           kDescription + "\n" + OptionList();
}
