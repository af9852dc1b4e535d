#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "ui/PortPage.h"

// A model in virtual time with the simulated unit behind port "sim0", and a made-up port list
// for the Port page (restored when the fixture goes).
struct CShellFixture : CModelFixture {
    explicit CShellFixture(SimDeviceOptions options = {}, SimFaultPlan faults = {})
        : device(std::make_unique<CJ3Device>(options, SimRevisions{}, faults)), links(*device, "sim0") {
        model->m_port.SetLinkFactory(&links);
        SetPorts({{"sim0", "Ulvanter simulated J3"}});
    }
    ~CShellFixture() {
        CPortPage::SetPortSource({});
        model->m_port.Close();
        model->m_port.SetLinkFactory(nullptr);
    }
    void SetPorts(std::vector<SerialPortInfo> list) {
        ports = std::move(list);
        CPortPage::SetPortSource([this] { return ports; });
    }

    std::vector<SerialPortInfo> ports;
    std::unique_ptr<CJ3Device> device;
    CSimLinkFactory links;
};
