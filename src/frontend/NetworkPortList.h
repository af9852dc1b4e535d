#pragma once
#include <string>
#include <vector>

// The serial servers the user has added in View > Options: each a server ("host:port",
// "[v6]:port") with a description, offered as the port rfc2217://host:port.
struct NetworkPortEntry {
    std::string server;
    std::string description;
    bool operator==(const NetworkPortEntry&) const = default;
};

// The NetworkPorts setting: one entry a line, the server, a tab, the description. A line that
// does not name a server (a hand-edited file) is left out, and so is a server listed again.
std::vector<NetworkPortEntry> ParseNetworkPortList(const std::string& stored);
std::string FormatNetworkPortList(const std::vector<NetworkPortEntry>& entries);

// The port's name: "rfc2217://" and the server.
std::string GetNetworkPortName(const NetworkPortEntry& entry);

// Checks an entry as typed and tidies it: the server may be given as host:port, [v6]:port or
// rfc2217://host:port and is kept as host:port; a description loses its outer spaces, and tabs
// and line breaks in it become spaces. The problem as a text for the user (a malformed server,
// one already in the list), empty when the entry can be stored. replacing: the index of the
// entry being edited, which the new one may equal; -1 for a new entry.
std::string CheckNetworkPortEntry(NetworkPortEntry& entry, const std::vector<NetworkPortEntry>& list,
                                  int replacing = -1);

// Add, Edit and Remove of the Options list: the change is made only when the entry passes the
// check; the problem otherwise, empty when done.
std::string AddNetworkPort(std::vector<NetworkPortEntry>& list, NetworkPortEntry entry);
std::string EditNetworkPort(std::vector<NetworkPortEntry>& list, int index, NetworkPortEntry entry);
void RemoveNetworkPort(std::vector<NetworkPortEntry>& list, int index);

// How the Options list shows an entry: "10.0.0.5:4001 — Rack 3".
std::string GetNetworkPortListText(const NetworkPortEntry& entry);
