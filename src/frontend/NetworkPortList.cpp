/*
 * Turns the user's serial servers from stored text into a list and back, and guards each change to
 * that list. Parsing, adding and editing go through CheckNetworkPortEntry, which tidies the entry
 * in place and refuses a server the list already has. Formatting relies on this, for it writes
 * both fields without escaping: a tab between them, a line break after them.
 */
#include "frontend/NetworkPortList.h"

#include <strings.h>

#include <algorithm>
#include <sstream>

#include "serial/NetworkPortName.h"

namespace {

constexpr char kScheme[] = "rfc2217://";

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A description is one field of one line in the stored form.
std::string OneLine(std::string text) {
    // A line break left in a description would split the entry in two when the list is read back.
    // Replacing comes before trimming, so "Rack\t3\n" ends as "Rack 3".
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return Trimmed(text);
}

// Host names are compared as the resolver does, without regard to letter case.
bool SameServer(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// The server as host:port, or the reason it is not one.
std::string TidyServer(const std::string& typed, std::string& server) {
    const std::string text = Trimmed(typed);
    if (text.empty()) return "No serial server is named: give it as host:port, for example 10.0.0.5:4001";
    const std::string name = IsNetworkPortName(text) ? text : kScheme + text;
    NetworkPortName parts;
    std::string reason;
    if (ParseNetworkPortName(name, parts, reason) != 0) return "\"" + text + "\" is not a serial server: " + reason;
    server = parts.Server();
    return {};
}

}  // namespace

std::vector<NetworkPortEntry> ParseNetworkPortList(const std::string& stored) {
    std::vector<NetworkPortEntry> entries;
    std::istringstream lines(stored);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        // Only the first tab separates the fields; a later one belongs to the description and
        // becomes a space in the check. With no tab, substr(0, npos) takes the whole line as the
        // server.
        NetworkPortEntry entry{line.substr(0, tab), tab == std::string::npos ? std::string() : line.substr(tab + 1)};
        // Checked against the entries kept so far, so the first of two lines for one server wins.
        // An empty line fails as a missing server.
        if (CheckNetworkPortEntry(entry, entries).empty()) entries.push_back(entry);
    }
    return entries;
}

std::string FormatNetworkPortList(const std::vector<NetworkPortEntry>& entries) {
    std::string text;
    for (const NetworkPortEntry& e : entries) text += e.server + "\t" + e.description + "\n";
    return text;
}

std::string GetNetworkPortName(const NetworkPortEntry& entry) { return kScheme + entry.server; }

std::string CheckNetworkPortEntry(NetworkPortEntry& entry, const std::vector<NetworkPortEntry>& list, int replacing) {
    std::string server;
    if (std::string problem = TidyServer(entry.server, server); !problem.empty()) return problem;
    for (size_t i = 0; i < list.size(); ++i) {
        // The default -1 equals no index, so a new entry is compared with the whole list, and an
        // edited one with all but its own old form.
        if (static_cast<int>(i) != replacing && SameServer(list[i].server, server))
            return "The serial server " + server + " is in the list already" +
                   (list[i].description.empty() ? std::string() : " (" + list[i].description + ")");
    }
    entry.server = server;
    entry.description = OneLine(entry.description);
    return {};
}

std::string AddNetworkPort(std::vector<NetworkPortEntry>& list, NetworkPortEntry entry) {
    std::string problem = CheckNetworkPortEntry(entry, list);
    if (problem.empty()) list.push_back(std::move(entry));
    return problem;
}

std::string EditNetworkPort(std::vector<NetworkPortEntry>& list, int index, NetworkPortEntry entry) {
    if (index < 0 || index >= static_cast<int>(list.size())) return "Choose the serial server to edit in the list";
    std::string problem = CheckNetworkPortEntry(entry, list, index);
    // Reached only with an index in range and a tidied entry; after a problem the old entry stays
    // as it was.
    if (problem.empty()) list[static_cast<size_t>(index)] = std::move(entry);
    return problem;
}

void RemoveNetworkPort(std::vector<NetworkPortEntry>& list, int index) {
    if (index >= 0 && index < static_cast<int>(list.size())) list.erase(list.begin() + index);
}

std::string GetNetworkPortListText(const NetworkPortEntry& entry) {
    return entry.description.empty() ? entry.server : entry.server + " \u2014 " + entry.description;
}
