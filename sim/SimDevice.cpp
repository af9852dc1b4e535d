/*
 * Runs the simulated unit as a state machine with at most one active mode, the firmware or a
 * loader. Host bytes enter through Receive, are converted to what the unit hears at its own speed
 * and go to that mode; its answers return through Emit, are paced if asked, and leave through
 * Deliver, converted the other way. SetMode makes each change of mode, and timers on a window of
 * the device's own drive pacing, delayed actions, speed changes and the end of a silence. The
 * planned faults act along the same paths.
 */
#include "sim/SimDevice.h"

#include <algorithm>

#include "sim/Loaders.h"
#include "sim/RunningFirmware.h"
#include "sim/Uart.h"

namespace {

// Fixed timers keep ids below 100; delayed actions count up from there, so OnTimer can tell them
// apart by the id alone.
constexpr UINT_PTR kPaceTimer = 1;
constexpr UINT_PTR kResetTimer = 2;
constexpr UINT_PTR kSpeedTimer = 3;
constexpr UINT_PTR kFirstActionTimer = 100;
constexpr UINT kPacePeriodMs = 10;
// The MCU boot loader always talks at this speed.
constexpr DWORD kBootLoaderSpeed = 38400;

}  // namespace

// Receives the timer messages and passes the timer id on to the device.
class CJ3Device::CTimerWindow final : public CWindow {
public:
    explicit CTimerWindow(CJ3Device& device) : m_device(device) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
        if (msg == WM_TIMER) m_device.OnTimer(wParam);
        return 0;
    }

private:
    CJ3Device& m_device;
};

// A start speed the unit does not support falls back to 38400. The mode is entered last, in the
// body, because it calls back into the device and needs the members and the window ready.
CJ3Device::CJ3Device(SimDeviceOptions options, SimRevisions revisions, SimFaultPlan faults)
    : m_options(std::move(options)),
      m_revisions(revisions),
      m_faults(std::move(faults)),
      m_window(std::make_unique<CTimerWindow>(*this)),
      m_speed(IsUnitSpeed(m_options.startSpeed) ? m_options.startSpeed : 38400),
      m_firmwareSpeed(m_speed),
      m_nextActionId(kFirstActionTimer),
      m_garbleRandom(m_faults.garbleSeed),
      m_garbleSeedInUse(m_faults.garbleSeed) {
    // CountReceived only acts once something has arrived, so a limit of zero must silence the unit
    // here, before the first mode can send anything.
    if (m_faults.silentAfter && *m_faults.silentAfter == 0) m_silent = true;
    const bool bootLoader = m_options.startInBootLoader || m_faults.startInBootLoader;
    if (bootLoader) {
        EnterMcuBootLoader();
    } else {
        if (bootLoader) Log("MCU boot loader is not built into this simulator; running firmware");
        RunFirmware();
    }
}

CJ3Device::~CJ3Device() {
    // The modes are destroyed while the device's members still exist, after their pending actions
    // are gone.
    CancelTimers();
    m_mode.reset();
    m_retired.clear();
}

void CJ3Device::SetOutput(Output output) { m_output = std::move(output); }
void CJ3Device::SetHangUpHandler(std::function<void()> handler) { m_hangUpHandler = std::move(handler); }
void CJ3Device::SetHostSpeed(DWORD bitsPerSecond) { m_hostSpeed = bitsPerSecond; }
void CJ3Device::SetHostSpeedQuery(std::function<DWORD()> query) { m_hostSpeedQuery = std::move(query); }

void CJ3Device::RefreshHostSpeed() {
    if (m_hostSpeedQuery) m_hostSpeed = m_hostSpeedQuery();
}

void CJ3Device::Receive(std::span<const std::uint8_t> bytes) {
    // While resetting or hung up the unit hears nothing: the bytes are dropped, not kept for
    // later.
    if (bytes.empty() || m_state == SimUnitState::HungUp || m_state == SimUnitState::Resetting || !m_mode) return;
    ApplyDueSpeedChange();
    RefreshHostSpeed();
    // With no host speed known, the bytes are taken as sent at the unit's own speed and arrive
    // unchanged by a mismatch.
    const DWORD hostSpeed = m_hostSpeed != 0 ? m_hostSpeed : m_speed;
    const std::vector<std::uint8_t> heard = UartResample(bytes, hostSpeed, m_speed);
    if (m_logger && hostSpeed != m_speed) {
        Log("heard " + std::to_string(bytes.size()) + " bytes sent at " + std::to_string(hostSpeed) + " bit/s as " +
            std::to_string(heard.size()) + " garbled bytes at " + std::to_string(m_speed) + " bit/s");
    }
    if (heard.empty()) return;
    m_mode->OnBytes(heard);
    // The mode may have replaced itself while handling the bytes, so it can be freed only after
    // OnBytes has returned.
    m_retired.clear();
}

// These bytes skip the speed conversion, having passed it in Receive already.
void CJ3Device::PassToMode(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && m_mode) m_mode->OnBytes(bytes);
}

void CJ3Device::Emit(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || m_state == SimUnitState::HungUp || m_state == SimUnitState::Resetting) return;
    // A loader answers every packet exactly once, so its answers count the packets it received.
    const bool inLoader = m_state == SimUnitState::McuBootLoader || m_state == SimUnitState::FpgaLoad ||
                          m_state == SimUnitState::SvgaPassthru;
    // The count may silence the unit or hang it up at this very answer, which is then not sent.
    if (inLoader && !CountReceived()) return;
    if (m_silent) return;
    if (!m_options.lineRate) {
        Deliver(bytes);
        return;
    }
    // The clock of a burst starts only when the queue was empty; bytes added later continue the
    // running burst, so the line rate holds across several answers.
    const bool idle = m_paced.empty();
    m_paced.insert(m_paced.end(), bytes.begin(), bytes.end());
    if (idle) {
        m_pacedSince = GetTickCount();
        m_pacedSent = 0;
        SetTimer(m_window->GetHwnd(), kPaceTimer, kPacePeriodMs);
    }
    PumpPaced();
}

void CJ3Device::PumpPaced() {
    ApplyDueSpeedChange();
    // Ten bits a byte at the unit's speed; the first byte of a burst leaves at once.
    const std::uint64_t elapsed = static_cast<DWORD>(GetTickCount() - m_pacedSince);
    // At ten bits a byte, speed / 10000 is bytes per millisecond: after 10 ms at 38400 bit/s, 38 +
    // 1 = 39 bytes are due in total, less those already sent.
    const std::uint64_t due = elapsed * m_speed / 10000 + 1;
    if (due > m_pacedSent) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(due - m_pacedSent, m_paced.size()));
        std::vector<std::uint8_t> batch(m_paced.begin(), m_paced.begin() + static_cast<std::ptrdiff_t>(count));
        // The queue and the count are brought up to date before Deliver, whose speed check may
        // restart the count and whose output callback runs outside code.
        m_paced.erase(m_paced.begin(), m_paced.begin() + static_cast<std::ptrdiff_t>(count));
        m_pacedSent += count;
        Deliver(batch);
    }
    if (m_paced.empty()) KillTimer(m_window->GetHwnd(), kPaceTimer);
}

void CJ3Device::Deliver(std::span<const std::uint8_t> bytes) {
    ApplyDueSpeedChange();
    RefreshHostSpeed();
    if (m_hostSpeed == 0 || !m_output) return;  // nobody listens: the bytes are lost on the wire
    std::vector<std::uint8_t> heard = UartResample(bytes, m_speed, m_hostSpeed);
    // Garbling comes after the conversion, so the fraction applies to the bytes the host would
    // receive.
    ApplyGarbleFault(heard);
    if (!heard.empty()) m_output(heard);
}

void CJ3Device::ApplyGarbleFault(std::vector<std::uint8_t>& bytes) {
    if (m_faults.garbleFraction <= 0.0) return;
    // A plan changed after power-up starts its own sequence.
    if (m_faults.garbleSeed != m_garbleSeedInUse) {
        m_garbleSeedInUse = m_faults.garbleSeed;
        m_garbleRandom.seed(m_garbleSeedInUse);
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // The mask is never 0, so a byte that is picked always changes.
    std::uniform_int_distribution<int> mask(1, 255);
    for (std::uint8_t& byte : bytes) {
        // The chance is below 1.0, so a fraction of 1.0 hits every byte. The second draw happens
        // only on a hit; the same seed and the same byte stream repeat the same damage.
        if (chance(m_garbleRandom) < m_faults.garbleFraction) byte ^= static_cast<std::uint8_t>(mask(m_garbleRandom));
    }
}

// Runs the action once after the delay, unless a mode change or CancelTimers drops it first. After
// a hang-up nothing is scheduled.
void CJ3Device::After(DWORD ms, std::function<void()> action) {
    if (m_state == SimUnitState::HungUp) return;
    const UINT_PTR id = m_nextActionId++;
    m_actions.emplace(id, std::move(action));
    SetTimer(m_window->GetHwnd(), id, ms);
}

// Only the delayed actions go; pacing, a pending speed change and the end of a silence have timers
// of their own and carry on.
void CJ3Device::CancelTimers() {
    for (const auto& entry : m_actions) KillTimer(m_window->GetHwnd(), entry.first);
    m_actions.clear();
}

void CJ3Device::Log(const std::string& line) {
    if (m_logger) m_logger(line);
}

void CJ3Device::OnTimer(UINT_PTR id) {
    const HWND hWnd = m_window->GetHwnd();
    if (id == kPaceTimer) {
        PumpPaced();
    } else if (id == kSpeedTimer) {
        ApplyDueSpeedChange();
    } else if (id == kResetTimer) {
        // Window timers repeat until killed, so this one is stopped at its first tick.
        KillTimer(hWnd, id);
        // A restart comes back with the text terminal on (and at the plan's speed, if any); the
        // end of a passthru finds the firmware as it was.
        if (m_restart) {
            if (IsUnitSpeed(m_faults.resetSpeed)) m_firmwareSpeed = m_faults.resetSpeed;
            m_chatter = true;
        }
        // A loader may have changed the line speed; the firmware comes back at its own.
        m_speed = m_firmwareSpeed;
        Log("firmware running at " + std::to_string(m_speed) + " bit/s");
        RunFirmware();
    } else if (id >= kFirstActionTimer) {
        KillTimer(hWnd, id);
        auto it = m_actions.find(id);
        // An action cancelled in the meantime is no longer in the map and is ignored.
        if (it == m_actions.end()) return;
        // Moved out and erased before the call: the action may change the mode, which clears the
        // map and would otherwise destroy the function while it runs.
        std::function<void()> action = std::move(it->second);
        m_actions.erase(it);
        action();
    }
    m_retired.clear();
}

void CJ3Device::SetMode(std::unique_ptr<ISimMode> mode, SimUnitState state) {
    // Actions of the old mode must not fire into the new one.
    CancelTimers();
    // The call often comes from inside the old mode, so it is set aside and freed later by Receive
    // or OnTimer.
    if (m_mode) m_retired.push_back(std::move(m_mode));
    m_mode = std::move(mode);
    m_state = state;
    // Called last, with mode and state in place, because Emit decides by the state whether an
    // answer may go out.
    if (m_mode) m_mode->OnEnter();
}

void CJ3Device::RunFirmware() { SetMode(std::make_unique<CRunningFirmware>(*this), SimUnitState::Firmware); }

// A second call before the delay is over replaces the first and starts the delay again; an
// unsupported speed changes nothing.
void CJ3Device::ChangeSpeedSoon(DWORD bitsPerSecond) {
    if (!IsUnitSpeed(bitsPerSecond)) return;
    m_pendingSpeed = bitsPerSecond;
    m_pendingSince = GetTickCount();
    SetTimer(m_window->GetHwnd(), kSpeedTimer, m_options.speedChangeDelayMs);
}

// Also checked whenever the unit hears or sends anything: a host that sleeps through the change
// (a blocking pause, which under a virtual clock only moves the time on) still finds the unit at
// its new speed afterwards.
void CJ3Device::ApplyDueSpeedChange() {
    if (m_pendingSpeed == 0) {
        KillTimer(m_window->GetHwnd(), kSpeedTimer);
        return;
    }
    // A real-time timer may fire a little early; it is periodic and comes again.
    if (GetTickCount() - m_pendingSince < m_options.speedChangeDelayMs) return;
    KillTimer(m_window->GetHwnd(), kSpeedTimer);
    // Bytes still waiting go out at the new speed, counted from now.
    m_speed = m_firmwareSpeed = m_pendingSpeed;
    m_pendingSpeed = 0;
    m_pacedSince = GetTickCount();
    m_pacedSent = 0;
    Log("speed " + std::to_string(m_speed) + " bit/s");
}

// A limit of 3 lets three through and acts on the fourth. Hang-up is tested first, so it wins when
// both limits are equal, and counting goes on while silent, so a later hang-up still happens.
bool CJ3Device::CountReceived() {
    if (m_state == SimUnitState::HungUp) return false;
    ++m_received;
    if (m_faults.hangUpAfter && m_received > *m_faults.hangUpAfter) {
        HangUp();
        return false;
    }
    if (m_faults.silentAfter && m_received > *m_faults.silentAfter) {
        if (!m_silent) Log("silent from now on");
        m_silent = true;
    }
    return !m_silent;
}

void CJ3Device::Reset(DWORD silentMs) {
    if (m_state == SimUnitState::HungUp) return;
    Log("reset, silent for " + std::to_string(silentMs) + " ms");
    GoSilent(silentMs, true);
}

void CJ3Device::EndPassthru(DWORD silentMs) {
    if (m_state == SimUnitState::HungUp) return;
    Log("passthru ends, silent for " + std::to_string(silentMs) + " ms");
    GoSilent(silentMs, false);
}

// Leaves the unit without a mode until the reset timer starts the firmware; m_restart tells
// OnTimer which kind of return it is. A pending speed change is dropped.
void CJ3Device::GoSilent(DWORD silentMs, bool restart) {
    SetMode(nullptr, SimUnitState::Resetting);
    KillTimer(m_window->GetHwnd(), kSpeedTimer);
    m_pendingSpeed = 0;
    // What is already on its way to the line (a loader's last answer) still goes out.
    m_restart = restart;
    // A silence of 0 ms still goes through the timer, so the firmware does not start inside the
    // caller.
    SetTimer(m_window->GetHwnd(), kResetTimer, std::max<DWORD>(silentMs, 1));
}

void CJ3Device::EnterMcuBootLoader() {
    if (m_state == SimUnitState::HungUp) return;
    Log("MCU boot loader");
    // Only the line speed changes; m_firmwareSpeed keeps the value to return to after the reset.
    m_speed = kBootLoaderSpeed;
    SetMode(MakeMcuBootLoader(*this), SimUnitState::McuBootLoader);
}

// Fails only after a hang-up; the load runs at the speed the unit already has.
bool CJ3Device::EnterFpgaLoad() {
    if (m_state == SimUnitState::HungUp) return false;
    Log("FPGA load");
    SetMode(MakeFpgaLoad(*this), SimUnitState::FpgaLoad);
    return true;
}

bool CJ3Device::EnterSvgaPassthru() {
    if (m_state == SimUnitState::HungUp) return false;
    Log("SVGA passthru");
    SetMode(MakeSvgaPassthru(*this), SimUnitState::SvgaPassthru);
    return true;
}

void CJ3Device::HangUp() {
    // Hung up is final: the other transitions test for it too, and this check keeps the handler
    // from being called twice.
    if (m_state == SimUnitState::HungUp) return;
    Log("hang-up");
    SetMode(nullptr, SimUnitState::HungUp);
    const HWND hWnd = m_window->GetHwnd();
    KillTimer(hWnd, kPaceTimer);
    KillTimer(hWnd, kResetTimer);
    KillTimer(hWnd, kSpeedTimer);
    // Unlike in a reset, output still waiting is lost.
    m_paced.clear();
    // The handler runs last, when the unit is already in its final state.
    if (m_hangUpHandler) m_hangUpHandler();
}
