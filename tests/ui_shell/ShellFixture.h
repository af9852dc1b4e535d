#pragma once
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/ModelFixture.h"
#include "support/SimUnitConnection.h"
#include "ui/PortPage.h"

// A made-up port list for the Port page: what the test sets, stable names from a map, the
// folders the test wants watched, and the unlisted names that are there as devices.
struct CListedPorts final : IPortSource {
    std::vector<SerialPortInfo> ListPorts() override { return ports; }
    std::string GetStableName(const std::string& device) override {
        const auto it = stableNames.find(device);
        return it == stableNames.end() ? std::string() : it->second;
    }
    std::vector<std::string> GetWatchedFolders() override { return folders; }
    DWORD CheckPort(const std::string& name) override {
        if (present.count(name) != 0) return 0;
        for (const SerialPortInfo& p : ports)
            if (p.name == name) return 0;
        return ENOENT;
    }

    std::vector<SerialPortInfo> ports;
    std::map<std::string, std::string> stableNames;
    std::vector<std::string> folders;
    std::set<std::string> present;
};

// A model in virtual time with the simulated unit behind port "sim0", and a made-up port list
// for the Port page (pages built with the fixture's `listed`). No port is chosen: the tests
// choose one, or none.
struct CShellFixture : CModelFixture {
    explicit CShellFixture(SimDeviceOptions options = {}, SimFaultPlan faults = {}) {
        unit.Build(options, SimRevisions{}, faults);
        unit.PlugInto(*model);
        SetPorts({{"sim0", "Ulvanter simulated J3"}});
    }
    void SetPorts(std::vector<SerialPortInfo> list) { listed.ports = std::move(list); }

    CListedPorts listed;
    CSimUnitConnection unit{*this};
};
