#pragma once
#include <memory>
#include <vector>

#include "platform/SettingsBackend.h"
#include "platform/VirtualLoop.h"
#include "support/RecordingWindow.h"
#include "support/SimUnitConnection.h"
#include "ui/FileDialogs.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"

// The main window in virtual time, on settings in memory, with the simulated unit behind
// port "sim0" (the only port offered). Settings outlive the frame, so a second frame is the
// next run of the program.
struct CFrameFixture {
    CVirtualLoop loop;
    CMessageLoopScope scope{loop};
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    CSimUnit unit;  // outlives every frame: a second frame meets the same unit
    std::unique_ptr<CMainFrame> frame;

    explicit CFrameFixture(SimDeviceOptions options = {}, SimFaultPlan faults = {}) {
        unit.Build(options, SimRevisions{}, faults);
    }
    ~CFrameFixture() { frame.reset(); }

    // The only port offered is the simulated unit's.
    struct COnePort final : IPortSource {
        std::vector<SerialPortInfo> ListPorts() override { return {{"sim0", "Ulvanter simulated J3"}}; }
        std::string GetStableName(const std::string&) override { return {}; }
        std::vector<std::string> GetWatchedFolders() override { return {}; }
    } ports;
    IFileDialogs* fileDialogs = nullptr;  // null: the system's file dialog
    bool portPageOnly = false;            // stand-in pages take the other pages' places

    CMainFrame& Start(const std::string& portOverride = {}) {
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPageServices({&ports, fileDialogs, portPageOnly});
        unit.PlugInto(frame->Model());
        frame->Create(portOverride);
        return *frame;
    }
    CModel& Model() { return frame->Model(); }
    bool RunUntilIdle(DWORD timeoutMs = 600000) {
        return loop.RunUntil([&] { return Model().m_pContactMachine->IsFinished() != FALSE; }, timeoutMs);
    }
    void Close() {
        frame->close();
        frame.reset();
    }
};
