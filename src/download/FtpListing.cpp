#include "download/FtpListing.h"

#include <utility>

#include "model/RevisionedFileName.h"

namespace {

// The lines of a listing, each without its line end (a CR left by a server that sent its own
// goes too).
std::vector<std::string> SplitListingLines(const std::string& listing) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> SplitFields(const std::string& line, size_t count, size_t& rest) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (fields.size() < count) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string::npos) break;
        const size_t end = line.find(' ', at);
        fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end;
        if (end == std::string::npos) break;
    }
    rest = at == std::string::npos ? line.size() : at;
    return fields;
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// "-rw-r--r--   1 owner group  1234 Dec 18 10:00 name" (owner and group may be missing, as
// some servers leave them out; the name is everything after the time or year, spaces and all).
bool ReadUnixLine(const std::string& line, FtpEntry& entry) {
    static const std::string kinds = "-dlbcps";
    if (line.size() < 10 || kinds.find(line[0]) == std::string::npos) return false;
    for (size_t i = 1; i < 10; ++i) {
        if (std::string("rwxsStTl-").find(line[i]) == std::string::npos) return false;
    }
    for (const size_t count : {9u, 8u, 7u}) {
        size_t rest = 0;
        const std::vector<std::string> fields = SplitFields(line, count - 1, rest);
        if (fields.size() != count - 1 || rest >= line.size()) continue;
        // The size comes right before the month, the day and the time or year.
        const std::string& size = fields[count - 5];
        const std::string& day = fields[count - 3];
        const std::string& clock = fields[count - 2];
        if (!AllDigits(size) || !AllDigits(day) || fields[count - 4].size() != 3) continue;
        if (!AllDigits(clock) && clock.find(':') == std::string::npos) continue;
        std::string name = line.substr(rest + 1);
        if (name.empty()) return false;
        entry.kind = line[0] == '-' ? FtpEntry::File : line[0] == 'd' ? FtpEntry::Directory : FtpEntry::Other;
        entry.name = std::move(name);
        return true;
    }
    return false;
}

// "12-18-26  10:00AM       <DIR>          name" and "12-18-26  10:00AM   1234 name".
bool ReadDosLine(const std::string& line, FtpEntry& entry) {
    size_t rest = 0;
    const std::vector<std::string> fields = SplitFields(line, 3, rest);
    if (fields.size() != 3 || rest >= line.size()) return false;
    if (fields[0].size() < 8 || fields[0][2] != '-' || fields[1].find(':') == std::string::npos) return false;
    if (fields[2] != "<DIR>" && !AllDigits(fields[2])) return false;
    // The size column is padded: the name starts at the first character after it.
    const size_t first = line.find_first_not_of(' ', rest);
    if (first == std::string::npos) return false;
    std::string name = line.substr(first);
    if (name.empty()) return false;
    entry.kind = fields[2] == "<DIR>" ? FtpEntry::Directory : FtpEntry::File;
    entry.name = std::move(name);
    return true;
}

}  // namespace

std::vector<FtpEntry> ParseMachineListing(const std::string& listing) {
    // Listings come in ASCII mode, whose line ends the library turns into line feeds, so a line
    // feed inside a name splits its line: a line without facts continues the name before it,
    // which then holds the line feed and is refused with the other names that hold control
    // characters.
    std::vector<FtpEntry> entries;
    for (const std::string& line : SplitListingLines(listing)) {
        const size_t space = line.find(' ');
        const std::string head = line.substr(0, space);
        if (!head.empty() && head.find('=') == std::string::npos) {
            if (!entries.empty()) entries.back().name += "\n" + line;
            continue;
        }
        if (space == std::string::npos) continue;
        FtpEntry entry;
        entry.name = line.substr(space + 1);
        entry.kind = FtpEntry::File;
        const std::string facts = line.substr(0, space);
        size_t factStart = 0;
        while (factStart < facts.size()) {
            size_t factEnd = facts.find(';', factStart);
            if (factEnd == std::string::npos) factEnd = facts.size();
            const std::string fact = facts.substr(factStart, factEnd - factStart);
            factStart = factEnd + 1;
            const size_t equals = fact.find('=');
            if (equals == std::string::npos || !EqualsNoCase(fact.substr(0, equals), "type")) continue;
            const std::string type = fact.substr(equals + 1);
            if (EqualsNoCase(type, "file")) {
                entry.kind = FtpEntry::File;
            } else if (EqualsNoCase(type, "dir") || EqualsNoCase(type, "cdir") || EqualsNoCase(type, "pdir")) {
                entry.kind = FtpEntry::Directory;
            } else {
                entry.kind = FtpEntry::Other;  // links ("OS.unix=slink") and the like
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<FtpEntry> ParseListLines(const std::string& listing, std::vector<std::string>& unreadable) {
    std::vector<FtpEntry> entries;
    bool continues = false;  // the last line was an entry: a line that is none is more of its name
    for (std::string& line : SplitListingLines(listing)) {
        FtpEntry entry;
        if (ReadUnixLine(line, entry) || ReadDosLine(line, entry)) {
            entries.push_back(std::move(entry));
            continues = true;
            continue;
        }
        if (continues) {
            entries.back().name += "\n" + line;
            continue;
        }
        if (line.empty() || line.rfind("total ", 0) == 0) continue;
        unreadable.push_back(std::move(line));
    }
    return entries;
}
