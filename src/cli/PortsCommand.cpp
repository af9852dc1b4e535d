#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "serial/PortDiscovery.h"
#include "serial/StablePortName.h"

int RunPortsCommand(const std::vector<std::string>& args) {
    CArguments options("ports", args);
    if (!options.Ok()) {
        CliError("j3cli ports: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    const std::vector<SerialPortInfo> ports = EnumerateSerialPortsDetailed();
    if (options.Has("--json")) {
        std::printf("[");
        for (size_t i = 0; i < ports.size(); ++i) {
            const std::string stable = GetStablePortName(ports[i].name);
            std::printf("%s{\"name\":%s,\"stableName\":%s,\"description\":%s}", i ? "," : "",
                        JsonString(ports[i].name).c_str(), stable.empty() ? "null" : JsonString(stable).c_str(),
                        JsonString(ports[i].description).c_str());
        }
        std::printf("]\n");
        return kExitOk;
    }
    if (ports.empty()) CliError("No serial ports found. Plug in the adapter, or start j3sim.\n");
    // Tab-separated: the device, its stable name (the one to put in scripts: it survives
    // replugging) or "-", and what is known of the adapter.
    for (const SerialPortInfo& p : ports) {
        const std::string stable = GetStablePortName(p.name);
        std::printf("%s\t%s\t%s\n", p.name.c_str(), stable.empty() ? "-" : stable.c_str(), p.description.c_str());
    }
    return kExitOk;
}
