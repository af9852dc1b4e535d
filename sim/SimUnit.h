#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/Types.h"
#include "sim/FaultPlan.h"

// Revisions the simulated unit reports; a load changes them by the rule in sim/README.md.
struct SimRevisions {
    WORD mcu = 135;  // 01.35
    WORD svga = 210;
    bool svgaPresent = true;
    WORD fpga[5] = {101, 102, 103, 104, 105};
};

// What a protocol mode (running firmware, a loader) may do to the unit it runs in.
class ISimUnit {
public:
    virtual ~ISimUnit() = default;
    // Bytes to the host, sent at the unit's own speed (paced when line-rate pacing is on).
    virtual void Emit(std::span<const std::uint8_t> bytes) = 0;
    // One-shot action on the unit's clock (the installed message loop's time).
    virtual void After(DWORD ms, std::function<void()> action) = 0;
    virtual void CancelTimers() = 0;
    virtual void Log(const std::string& line) = 0;
    virtual SimFaultPlan& Faults() = 0;
    virtual SimRevisions& Revisions() = 0;
    // Ends the current mode: the unit is silent for silentMs, then runs its firmware again.
    virtual void Reset(DWORD silentMs) = 0;
    // Loaders that pass the host through to the SVGA or FPGA use these.
    virtual void EnterMcuBootLoader() = 0;
    virtual void HangUp() = 0;
    // Ends a passthru (FPGA load, SVGA boot block): silent for silentMs, then the firmware goes on
    // as it was (speed, text terminal), since the main controller does not restart. A unit that
    // does not tell the two apart may keep this default, a reset.
    virtual void EndPassthru(DWORD silentMs) { Reset(silentMs); }
    // The MCU boot loader's answer to "=;".
    virtual std::string BootIdentity() const { return "j3"; }
};

// One protocol the unit speaks at a time: running firmware, MCU boot loader, FPGA load, SVGA passthru.
class ISimMode {
public:
    virtual ~ISimMode() = default;
    virtual void OnEnter() {}
    // Bytes from the host as the unit received them (already garbled if the speeds differ).
    virtual void OnBytes(std::span<const std::uint8_t> bytes) = 0;
};
