#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "serial/PortDiscovery.h"

int RunPortsCommand(const std::vector<std::string>& args) {
    CArguments options(args, {"--json"}, {});
    if (!options.Ok()) {
        std::fprintf(stderr, "j3cli ports: %s\n", options.Error().c_str());
        return kExitUsage;
    }
    const std::vector<SerialPortInfo> ports = EnumerateSerialPortsDetailed();
    if (options.Has("--json")) {
        std::printf("[");
        for (size_t i = 0; i < ports.size(); ++i)
            std::printf("%s{\"name\":%s,\"description\":%s}", i ? "," : "", JsonString(ports[i].name).c_str(),
                        JsonString(ports[i].description).c_str());
        std::printf("]\n");
        return kExitOk;
    }
    if (ports.empty()) std::fprintf(stderr, "No serial ports found. Plug in the adapter, or start j3sim.\n");
    for (const SerialPortInfo& p : ports)
        std::printf("%s%s%s\n", p.name.c_str(), p.description.empty() ? "" : "\t", p.description.c_str());
    return kExitOk;
}
