#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/Window.h"
#include "sim/ConfigMemory.h"
#include "sim/FaultPlan.h"
#include "sim/SimUnit.h"

// How the simulated unit is built and started.
struct SimDeviceOptions {
    DWORD startSpeed = 38400;         // the unit's RS-232 speed at power-up
    bool startInBootLoader = false;   // power up in the MCU boot loader (as after a failed load)
    std::string identity = "J3";      // answer to "=;" while the firmware runs
    std::string bootIdentity = "j3";  // answer to "=;" in the MCU boot loader
    bool ai2 = false;                 // answer "AI;" with "AI2;" and "IF;" with a status
    bool lineRate = false;            // pace output at the unit's speed, 10 bits per byte
    DWORD resetSilentMs = 3000;       // how long "#RST;" keeps the unit silent
    DWORD speedChangeDelayMs = 20;    // "BRn;" takes effect this long after the command
    DWORD chatterPeriodMs = 1000;     // text terminal status interval while it is on
};

// What the unit is doing, for tests and the verbose log.
enum class SimUnitState { Firmware, McuBootLoader, FpgaLoad, SvgaPassthru, Resetting, HungUp };

// The simulated unit: bytes from the host in, bytes to the host out through a callback, its own
// RS-232 speed, timers on the installed message loop (virtual in tests, real in j3sim). When the
// host's speed differs from the unit's, bytes in both directions are garbled as a UART would.
// Construct it while the message loop it is to run on is installed: it powers up at once.
class CJ3Device final : public ISimUnit {
public:
    using Output = std::function<void(std::span<const std::uint8_t>)>;

    explicit CJ3Device(SimDeviceOptions options = {}, SimRevisions revisions = {}, SimFaultPlan faults = {});
    ~CJ3Device() override;
    CJ3Device(const CJ3Device&) = delete;
    CJ3Device& operator=(const CJ3Device&) = delete;

    // --- host side ---
    // Where bytes to the host go, already as the host's UART receives them; empty: discarded.
    void SetOutput(Output output);
    // Called once when the unit hangs up the line.
    void SetHangUpHandler(std::function<void()> handler);
    // The speed the host's port runs at; 0 while no host listens (output is then discarded).
    void SetHostSpeed(DWORD bitsPerSecond);
    // When set, asked for the host's speed whenever bytes arrive and before bytes are sent.
    void SetHostSpeedQuery(std::function<DWORD()> query);
    DWORD HostSpeed() const { return m_hostSpeed; }
    // Bytes the host wrote, at the host's speed.
    void Receive(std::span<const std::uint8_t> bytes);

    // --- the unit's state ---
    DWORD Speed() const { return m_speed; }
    SimUnitState State() const { return m_state; }
    bool IsHungUp() const { return m_state == SimUnitState::HungUp; }
    bool IsSilent() const { return m_silent; }
    bool ChatterOn() const { return m_chatter; }
    const SimDeviceOptions& Options() const { return m_options; }
    CSimConfigMemory& Memory() { return m_memory; }
    // Bytes waiting for the line while output is paced.
    std::size_t PendingOutput() const { return m_paced.size(); }
    void SetLogger(std::function<void(const std::string&)> logger) { m_logger = std::move(logger); }

    // --- used by the running firmware ---
    void SetChatter(bool on) { m_chatter = on; }
    // Changes the unit's own speed speedChangeDelayMs from now.
    void ChangeSpeedSoon(DWORD bitsPerSecond);
    // Counts one command or packet received; carries out silentAfter and hangUpAfter.
    // Returns false when the unit must not act on it (it is silent or has hung up).
    bool CountReceived();
    bool EnterFpgaLoad();
    bool EnterSvgaPassthru();
    // Bytes already received that a mode left for the mode that replaced it.
    void PassToMode(std::span<const std::uint8_t> bytes);
    bool IsCurrentMode(const ISimMode* mode) const { return m_mode.get() == mode; }

    // --- ISimUnit ---
    void Emit(std::span<const std::uint8_t> bytes) override;
    void After(DWORD ms, std::function<void()> action) override;
    void CancelTimers() override;
    void Log(const std::string& line) override;
    SimFaultPlan& Faults() override { return m_faults; }
    SimRevisions& Revisions() override { return m_revisions; }
    void Reset(DWORD silentMs) override;
    void EndPassthru(DWORD silentMs) override;
    void EnterMcuBootLoader() override;
    void HangUp() override;
    std::string BootIdentity() const override { return m_options.bootIdentity; }

private:
    class CTimerWindow;
    friend class CTimerWindow;

    void OnTimer(UINT_PTR id);
    void ApplyDueSpeedChange();
    void GoSilent(DWORD silentMs, bool restart);
    void SetMode(std::unique_ptr<ISimMode> mode, SimUnitState state);
    void RunFirmware();
    void RefreshHostSpeed();
    void Deliver(std::span<const std::uint8_t> bytes);
    void PumpPaced();
    void ApplyGarbleFault(std::vector<std::uint8_t>& bytes);

    SimDeviceOptions m_options;
    SimRevisions m_revisions;
    SimFaultPlan m_faults;
    CSimConfigMemory m_memory;
    std::unique_ptr<CTimerWindow> m_window;

    std::unique_ptr<ISimMode> m_mode;
    std::vector<std::unique_ptr<ISimMode>> m_retired;  // modes replaced while they were running
    SimUnitState m_state = SimUnitState::Firmware;

    DWORD m_speed;             // the unit's speed now
    DWORD m_firmwareSpeed;     // the speed the firmware runs at (kept while a loader runs at 38400)
    DWORD m_pendingSpeed = 0;  // 0: no change pending
    DWORD m_pendingSince = 0;
    DWORD m_hostSpeed = 0;
    bool m_chatter = true;
    bool m_restart = true;  // the silence ends in a restart (a reset), not a return from passthru
    bool m_silent = false;
    unsigned m_received = 0;

    Output m_output;
    std::function<void()> m_hangUpHandler;
    std::function<DWORD()> m_hostSpeedQuery;
    std::function<void(const std::string&)> m_logger;

    std::map<UINT_PTR, std::function<void()>> m_actions;
    UINT_PTR m_nextActionId;

    std::deque<std::uint8_t> m_paced;
    DWORD m_pacedSince = 0;
    std::uint64_t m_pacedSent = 0;

    std::mt19937 m_garbleRandom;
    std::uint32_t m_garbleSeedInUse;
};
