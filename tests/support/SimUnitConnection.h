#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sim/FaultPlan.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "support/TappedLink.h"

// The simulated unit behind the fixture's model port "sim0", with every host write recorded;
// Connect() runs the contact machine to its end, as the main frame's start does. A fixture that
// also drives scripted lines through one tap of its own hands that holder in.
struct CSimUnitConnection {
    explicit CSimUnitConnection(CModelFixture& fixture) : f(fixture), tap(m_ownTap) {}
    CSimUnitConnection(CModelFixture& fixture, std::unique_ptr<CTappedLinkFactory>& tapHolder)
        : f(fixture), tap(tapHolder) {}
    ~CSimUnitConnection() {
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }
    CSimUnitConnection(const CSimUnitConnection&) = delete;
    CSimUnitConnection& operator=(const CSimUnitConnection&) = delete;

    // Builds the unit and attaches it; the port is not opened yet.
    void Attach(SimDeviceOptions options, SimRevisions revisions, const SimFaultPlan& plan) {
        device = std::make_unique<CJ3Device>(options, revisions, plan);
        links = std::make_unique<CSimLinkFactory>(*device, "sim0");
        tap = std::make_unique<CTappedLinkFactory>(*links);
        f.model->m_port.SetLinkFactory(tap.get());
        f.model->Port.Set("sim0");
    }
    void Attach(SimDeviceOptions options = {}, SimRevisions revisions = {}, const std::string& faults = "") {
        Attach(options, revisions, Plan(faults));
    }
    // Attaches the unit and makes contact; the writes of the contact run are forgotten.
    void Connect(SimDeviceOptions options, SimRevisions revisions, const SimFaultPlan& plan) {
        Attach(options, revisions, plan);
        f.Contact().Connect();
        EXPECT_TRUE(f.RunUntilIdle());
        tap->writes.clear();
    }
    void Connect(SimDeviceOptions options = {}, SimRevisions revisions = {}, const std::string& faults = "") {
        Connect(options, revisions, Plan(faults));
    }

    static SimFaultPlan Plan(const std::string& faults) {
        SimFaultPlan plan;
        std::string error;
        if (!faults.empty() && !plan.Parse(faults, error)) ADD_FAILURE() << faults << ": " << error;
        return plan;
    }

    CModelFixture& f;
    std::unique_ptr<CJ3Device> device;
    std::unique_ptr<CSimLinkFactory> links;
    std::unique_ptr<CTappedLinkFactory>& tap;

private:
    std::unique_ptr<CTappedLinkFactory> m_ownTap;
};
