#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/Model.h"
#include "sim/FaultPlan.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "support/TappedLink.h"

// The simulated unit on port "sim0", behind links that record every host write. A fixture
// that also drives scripted lines through one tap of its own hands that holder in. Plugging
// in is left to the holder, so a model that comes and goes with its window can have it.
struct CSimUnit {
    CSimUnit() : tap(m_ownTap) {}
    explicit CSimUnit(std::unique_ptr<CTappedLinkFactory>& tapHolder) : tap(tapHolder) {}
    CSimUnit(const CSimUnit&) = delete;
    CSimUnit& operator=(const CSimUnit&) = delete;

    // Builds a new unit with new links; a model plugged into the old ones must be plugged again.
    void Build(SimDeviceOptions options, SimRevisions revisions, const SimFaultPlan& plan) {
        // The old links refer to the old device: they go first.
        tap.reset();
        links.reset();
        device = std::make_unique<CJ3Device>(options, revisions, plan);
        links = std::make_unique<CSimLinkFactory>(*device, "sim0");
        tap = std::make_unique<CTappedLinkFactory>(*links);
    }
    // The model's port opens its links here from now on; which port it uses stays its own.
    void PlugInto(CModel& model) { model.m_port.SetLinkFactory(tap.get()); }

    static SimFaultPlan Plan(const std::string& faults) {
        SimFaultPlan plan;
        std::string error;
        if (!faults.empty() && !plan.Parse(faults, error)) ADD_FAILURE() << faults << ": " << error;
        return plan;
    }

    std::unique_ptr<CJ3Device> device;
    std::unique_ptr<CSimLinkFactory> links;
    std::unique_ptr<CTappedLinkFactory>& tap;

private:
    std::unique_ptr<CTappedLinkFactory> m_ownTap;
};

// The simulated unit behind the fixture's model port "sim0"; Connect() runs the contact
// machine to its end, as the main frame's start does.
struct CSimUnitConnection : CSimUnit {
    explicit CSimUnitConnection(CModelFixture& fixture) : f(fixture) {}
    CSimUnitConnection(CModelFixture& fixture, std::unique_ptr<CTappedLinkFactory>& tapHolder)
        : CSimUnit(tapHolder), f(fixture) {}
    ~CSimUnitConnection() {
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }

    // Builds the unit and attaches it; the port is not opened yet.
    void Attach(SimDeviceOptions options, SimRevisions revisions, const SimFaultPlan& plan) {
        Build(options, revisions, plan);
        PlugInto(*f.model);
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
    // Closes the port as the user does and takes the unit away, so that a table's next case
    // meets a unit that remembers nothing of the last one.
    void Detach() {
        f.model->ClosePort();
        f.model->m_port.SetLinkFactory(nullptr);
        tap.reset();
        links.reset();
        device.reset();
    }

    CModelFixture& f;
};
