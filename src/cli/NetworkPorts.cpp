/*
 * Reads the stored serial servers, joins them to the system's ports for a search, and tests
 * whether they can be reached.
 */
#include "cli/NetworkPorts.h"

#include <future>

#include "app/QSettingsBackend.h"
#include "serial/NetworkPortName.h"
#include "serial/PortDiscovery.h"
#include "serial/ServerConnect.h"

std::vector<NetworkPortEntry> ReadStoredNetworkPorts() {
    CQSettingsBackend settings;
    SettingsData value;
    // A failed read and a value that is not a string both count as no stored servers.
    if (settings.Read("", "NetworkPorts", value) != 0) return {};
    const std::string* text = std::get_if<std::string>(&value);
    return text != nullptr ? ParseNetworkPortList(*text) : std::vector<NetworkPortEntry>();
}

std::vector<std::string> ListPortsToAsk() {
    std::vector<std::string> ports = EnumerateSerialPorts();
    for (const NetworkPortEntry& entry : ReadStoredNetworkPorts()) ports.push_back(GetNetworkPortName(entry));
    return ports;
}

std::vector<ServerReach> CheckStoredServers(const std::vector<NetworkPortEntry>& entries) {
    std::vector<std::future<DWORD>> checks;
    for (const NetworkPortEntry& entry : entries) {
        // launch::async gives each check its own thread instead of deferring it to get(). The name
        // is built before the thread starts, so the thread holds no reference to entries.
        checks.push_back(std::async(std::launch::async, [name = GetNetworkPortName(entry)] {
            NetworkPortName server;
            std::string reason;
            if (const DWORD bad = ParseNetworkPortName(name, server, reason); bad != 0) return bad;
            return CheckServerReachable(server, CServerReachability::kDefaultTimeoutMs);
        }));
    }
    std::vector<ServerReach> reach;
    for (auto& check : checks) {
        // Results are collected in the order of entries, so reach[i] belongs to entries[i]; error
        // 0 means reachable.
        const DWORD error = check.get();
        reach.push_back({error == 0 ? ServerReach::State::Reachable : ServerReach::State::Unreachable, error});
    }
    return reach;
}
