#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/MessageLoop.h"
#include "platform/VirtualLoop.h"
#include "sim/SimDevice.h"

// A simulated unit on a virtual clock, with the host's end of the line as a byte recorder.
class CSimFixture : public ::testing::Test {
protected:
    CSimFixture() : m_scope(m_loop) {}

    void Start(SimDeviceOptions options = {}, SimRevisions revisions = {}, SimFaultPlan faults = {}) {
        m_device = std::make_unique<CJ3Device>(std::move(options), revisions, std::move(faults));
        m_device->SetHostSpeed(38400);
        m_device->SetOutput(
            [this](std::span<const std::uint8_t> bytes) { m_heard.append(bytes.begin(), bytes.end()); });
    }

    // The host writes text at its port's speed.
    void Send(const std::string& text, DWORD hostSpeed = 38400) {
        m_device->SetHostSpeed(hostSpeed);
        m_device->Receive({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }

    // What the host has received since the last call.
    std::string Heard() {
        std::string heard = std::move(m_heard);
        m_heard.clear();
        return heard;
    }

    // Sends a command and returns what came back within `ms` of virtual time.
    std::string Ask(const std::string& text, DWORD hostSpeed = 38400, DWORD ms = 50) {
        Heard();
        Send(text, hostSpeed);
        m_loop.RunFor(ms);
        return Heard();
    }

    CVirtualLoop m_loop;
    CMessageLoopScope m_scope;
    std::unique_ptr<CJ3Device> m_device;
    std::string m_heard;
};
