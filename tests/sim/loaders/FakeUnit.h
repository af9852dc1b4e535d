#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/VirtualLoop.h"
#include "platform/Window.h"
#include "sim/Loaders.h"

enum class LoaderKind { Mcu, Fpga, Svga };

// The unit as a loader mode sees it, reduced to what the tests look at: bytes emitted, log lines,
// resets and hang-ups. One-shot actions run as window timers on the installed (virtual) loop. A
// reset or the end of a passthru destroys the mode at once, as a mode must expect, so a mode that still touches itself
// after asking for one shows up under the address sanitizer.
class CFakeUnit final : public ISimUnit {
public:
    CFakeUnit() : m_window(*this) {}
    ~CFakeUnit() override { CancelTimers(); }

    void Enter(LoaderKind kind) {
        switch (kind) {
            case LoaderKind::Mcu:
                m_mode = MakeMcuBootLoader(*this);
                break;
            case LoaderKind::Fpga:
                m_mode = MakeFpgaLoad(*this);
                break;
            case LoaderKind::Svga:
                m_mode = MakeSvgaPassthru(*this);
                break;
        }
        m_mode->OnEnter();
    }
    bool InMode() const { return m_mode != nullptr; }

    // Bytes from the host; dropped while no mode runs (after a reset), as the real unit would.
    void Send(std::span<const std::uint8_t> bytes) {
        if (m_mode) m_mode->OnBytes(bytes);
    }
    void Send(const std::string& text) {
        Send(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    // What the unit said since the last call.
    std::string TakeOutput() { return std::exchange(m_output, {}); }

    // --- ISimUnit ---
    void Emit(std::span<const std::uint8_t> bytes) override { m_output.append(bytes.begin(), bytes.end()); }
    void After(DWORD ms, std::function<void()> action) override {
        const UINT_PTR id = m_nextId++;
        m_actions[id] = std::move(action);
        SetTimer(m_window.GetHwnd(), id, ms);
    }
    void CancelTimers() override {
        for (const auto& entry : m_actions) KillTimer(m_window.GetHwnd(), entry.first);
        m_actions.clear();
    }
    void Log(const std::string& line) override { log.push_back(line); }
    SimFaultPlan& Faults() override { return faults; }
    SimRevisions& Revisions() override { return revisions; }
    void Reset(DWORD silentMs) override {
        resets.push_back(silentMs);
        CancelTimers();
        m_mode.reset();
    }
    void EndPassthru(DWORD silentMs) override {
        passthruEnds.push_back(silentMs);
        CancelTimers();
        m_mode.reset();
    }
    void EnterMcuBootLoader() override { ++bootLoaderEntries; }
    void HangUp() override { ++hangUps; }

    SimRevisions revisions;
    SimFaultPlan faults;
    std::vector<std::string> log;
    std::vector<DWORD> resets;
    std::vector<DWORD> passthruEnds;
    int hangUps = 0;
    int bootLoaderEntries = 0;

private:
    class CTimerWindow final : public CWindow {
    public:
        explicit CTimerWindow(CFakeUnit& owner) : m_owner(owner) {}
        LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
            if (msg == WM_TIMER) m_owner.Fire(wParam);
            return 0;
        }

    private:
        CFakeUnit& m_owner;
    };

    void Fire(UINT_PTR id) {
        KillTimer(m_window.GetHwnd(), id);
        auto it = m_actions.find(id);
        if (it == m_actions.end()) return;
        std::function<void()> action = std::move(it->second);
        m_actions.erase(it);
        action();
    }

    CTimerWindow m_window;
    std::unique_ptr<ISimMode> m_mode;
    std::map<UINT_PTR, std::function<void()>> m_actions;
    UINT_PTR m_nextId = 1;
    std::string m_output;
};
