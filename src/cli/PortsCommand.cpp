#include <algorithm>
#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/ManyPorts.h"
#include "cli/NetworkPorts.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "serial/PortDiscovery.h"
#include "serial/StablePortName.h"
#include "text/ErrorText.h"

int RunPortsCommand(const std::vector<std::string>& args) {
    CArguments options("ports", args);
    if (!options.Ok()) {
        CliError("j3cli ports: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    const std::vector<SerialPortInfo> ports = EnumerateSerialPortsDetailed();
    const std::vector<NetworkPortEntry> servers = ReadStoredNetworkPorts();
    // --find: every port is asked at once, as the contact asks; a port in use is not opened.
    const bool find = options.Has("--find");
    const std::string timeoutText = options.Value("--timeout").value_or("5");
    if (find && !ParseTimeoutSeconds(timeoutText)) {
        CliError("j3cli ports: --timeout needs a number of seconds above 0 and up to %u, not \"%s\"\n",
                 kMaxTimeoutSeconds, timeoutText.c_str());
        return kExitUsage;
    }
    if (options.Has("--timeout") && !find) {
        CliError("j3cli ports: --timeout bounds the search of --find\n");
        return kExitUsage;
    }
    std::vector<std::string> found;
    if (find) {
        CliError("Looking for a J3 on %zu port(s)...\n", ports.size() + servers.size());
        found = FindJ3Ports(timeoutText);
    }
    // The serial servers added in j3util, each checked with a connection of its own once the
    // search has let go of them.
    const std::vector<ServerReach> reach = CheckStoredServers(servers);
    auto isJ3 = [&](const std::string& name) { return std::find(found.begin(), found.end(), name) != found.end(); };
    if (options.Has("--json")) {
        std::printf("[");
        for (size_t i = 0; i < ports.size(); ++i) {
            const std::string stable = GetStablePortName(ports[i].name);
            std::printf("%s{\"name\":%s,\"stableName\":%s,\"description\":%s", i ? "," : "",
                        JsonString(ports[i].name).c_str(), stable.empty() ? "null" : JsonString(stable).c_str(),
                        JsonString(ports[i].description).c_str());
            if (find) std::printf(",\"j3\":%s", isJ3(ports[i].name) ? "true" : "false");
            std::printf("}");
        }
        for (size_t i = 0; i < servers.size(); ++i) {
            const std::string name = GetNetworkPortName(servers[i]);
            const bool reachable = reach[i].state == ServerReach::State::Reachable;
            std::printf(
                "%s{\"name\":%s,\"stableName\":null,\"description\":%s,\"server\":%s,\"reachable\":%s,"
                "\"error\":%s",
                ports.empty() && i == 0 ? "" : ",", JsonString(name).c_str(),
                JsonString(servers[i].description).c_str(), JsonString(servers[i].server).c_str(),
                reachable ? "true" : "false", reachable ? "null" : JsonString(GetErrorText(reach[i].error)).c_str());
            if (find) std::printf(",\"j3\":%s", isJ3(name) ? "true" : "false");
            std::printf("}");
        }
        std::printf("]\n");
        return kExitOk;
    }
    if (ports.empty() && servers.empty())
        CliError(
            "No serial ports found. Plug in the adapter, start j3sim, or add a serial server in j3util's "
            "View > Options.\n");
    // Tab-separated: the device, its stable name (the one to put in scripts: it survives
    // replugging) or "-", and what is known of the adapter; with --find then "J3" or "-".
    for (const SerialPortInfo& p : ports) {
        const std::string stable = GetStablePortName(p.name);
        std::printf("%s\t%s\t%s", p.name.c_str(), stable.empty() ? "-" : stable.c_str(), p.description.c_str());
        if (find) std::printf("\t%s", isJ3(p.name) ? "J3" : "-");
        std::printf("\n");
    }
    // A server has no /dev/serial/by-id path (the second column is "-"); the description column
    // says whether it takes connections.
    for (size_t i = 0; i < servers.size(); ++i) {
        const std::string name = GetNetworkPortName(servers[i]);
        const std::string what = servers[i].description.empty() ? "Serial server" : servers[i].description;
        const std::string state = reach[i].state == ServerReach::State::Reachable
                                      ? "reachable"
                                      : "unreachable: " + GetErrorText(reach[i].error);
        std::printf("%s\t-\t%s (%s)", name.c_str(), what.c_str(), state.c_str());
        if (find) std::printf("\t%s", isJ3(name) ? "J3" : "-");
        std::printf("\n");
    }
    if (find && found.empty() && !(ports.empty() && servers.empty()))
        CliError("No J3 answered on any port that could be opened.\n");
    return kExitOk;
}
