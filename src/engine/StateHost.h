#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/TraceText.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "platform/Window.h"
#include "serial/LineSpeed.h"
#include "serial/TermiosLink.h"
#include "text/Format.h"
#include "text/Messages.h"

template <class T>
class CStateHost;

// A state of machine T. States are members of their machine, linked once by pointers when the
// machine is built, so a machine's graph never changes while it runs.
template <class T>
class CState {
public:
    CState(T* machine, const char* name, CState<T>* next) : m_machine(machine), m_name(name), m_next(next) {}
    virtual ~CState() = default;
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;

    virtual void Next() {
        if (m_next != nullptr) Enter(m_next);
    }
    virtual void Finish() { Enter(&Host().m_finalState); }
    virtual void OnResponse() {}
    virtual void Execute() = 0;
    virtual void Initialize() {}
    virtual void OnTimeout() {}
    virtual void TraceSend(const std::string& /*text*/) {}
    virtual void Fail(const CResult& result) {
        Host().m_result = result;
        Finish();
    }
    // The machines' own failures: a code of this program's table.
    void Fail(DWORD programCode) { Fail(CResult::Program(programCode)); }

    // Makes another state current the way Next() does: Initialize, then Execute.
    void Enter(CState<T>* target) {
        Host().m_currentState = target;
        target->Initialize();
        target->Execute();
    }

    CStateHost<T>& Host() const { return *m_machine; }
    CModel& Model() const { return *Host().m_model; }

    T* m_machine;
    const char* m_name;
    CState<T>* m_next;
};

// Every run ends here. Its action is the host's OnFinalState, which machines may replace.
// A run abandoned by a restart that ends at once (close, failed open) sends nothing that
// would replace the old state's timer, and timers are periodic: a finished machine has none.
template <class T>
class CFinalState final : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        this->Host().KillMachineTimer();
        this->Host().OnFinalState();
    }
};

// The engine of a machine: current state, response buffer, result, its timer and its trace.
// Everything runs on the GUI thread, driven by the serial event and the machine's timer.
template <class T>
class CStateHost {
public:
    CStateHost(T* self, CModel& model, UINT_PTR timerId)
        : m_finalState(self, "FinalState", nullptr),
          m_currentState(&m_finalState),
          m_model(&model),
          m_timerId(timerId) {}
    virtual ~CStateHost() { KillMachineTimer(); }
    CStateHost(const CStateHost&) = delete;
    CStateHost& operator=(const CStateHost&) = delete;

    // Every trace and status line of the machine passes here; loaders show them in their dialog.
    virtual void OnTrace(const std::string& /*text*/) {}

    // Default end of a run: tell the subscribers of MachineFinished the outcome.
    virtual void OnFinalState() { m_model->AnnounceMachineEnd(m_result); }

    BOOL SendCommand(const std::string& text) {
        m_response.clear();
        m_currentState->TraceSend(text);
        CSerialPort& port = m_model->m_port;
        if (!port.PurgeReceive() || !port.WriteText(text)) {
            m_result = PortFailure();
            m_currentState->Enter(&m_finalState);
            return FALSE;
        }
        return TRUE;
    }

    // What a failed operation on the model's port means: the unit or its cable lost when the
    // device went away (the port then closed itself, so a later call meets a closed port),
    // else the system's reason on that port. Never a success.
    CResult PortFailure() const {
        const DWORD error = GetLastError();
        const CModel& model = *m_model;
        const std::string& port = model.m_port.GetPortName();
        if (model.GetPortGoneError() != 0 && !model.m_port.IsOpen()) return model.GetPortLoss();
        if (IsDeviceGoneError(error)) return CResult::UnitLost(port, error);
        // A line that stopped taking bytes (flow control held, an adapter that hangs).
        if (error == ERROR_TIMEOUT) return CResult::TimedOut("the line to take what was sent", 0, port);
        return CResult::FromOperation(error != 0 ? error : EIO, port);
    }

    // Next speed of the search cycle 38400, 19200, 9600, 4800, 38400, ...
    DWORD ChangeSpeed() {
        const DWORD next = NextSearchSpeed(m_model->m_port.GetSpeed());
        m_model->ChangePortSpeed(next);
        return next;
    }

    template <class... A>
    void Trace(TextOrId format, A&&... args) {
        if (m_model->Trace.Get() == 0) return;
        OnTrace(Format(format, std::forward<A>(args)...));
    }

    template <class... A>
    void DisplayStatus(TextOrId format, A&&... args) {
        Report(WM_STATUS_LINE, Format(format, std::forward<A>(args)...));
    }

    template <class... A>
    void DisplayVerboseStatus(TextOrId format, A&&... args) {
        Report(WM_VERBOSE_STATUS, Format(format, std::forward<A>(args)...));
    }

    void ArmTimer(DWORD ms) {
        SetTimer(m_model->m_hWnd, m_timerId, ms);
        m_sendTime = GetTickCount();
    }
    void KillMachineTimer() { KillTimer(m_model->m_hWnd, m_timerId); }

    // Start operations call this: nothing happens while the machine runs.
    BOOL Start(CState<T>* first) {
        if (!IsFinishedState()) return FALSE;
        Restart(first);
        return TRUE;
    }
    // Begins a run at `first` from any state; the abandoned state's timer is replaced.
    void Restart(CState<T>* first) {
        m_firmwareStatus = m_model->FirmwareStatus.Get();
        m_result = CResult::Ok();
        m_currentState->Enter(first);
    }

    bool IsFinishedState() const { return m_currentState == &m_finalState; }

    BOOL CancelRun(const CResult& why = CResult::Cancelled()) {
        if (IsFinishedState()) return FALSE;
        if (m_result.Succeeded()) m_result = why;
        return TRUE;
    }

    // One byte per read so a response ends exactly at its terminator; what follows stays queued.
    LRESULT ReceiveSerialEvent() {
        CSerialPort& port = m_model->m_port;
        for (;;) {
            std::uint8_t byte = 0;
            DWORD got = 0;
            if (!port.Read(std::span<std::uint8_t>(&byte, 1), got)) return 0;
            if (got == 0) break;
            m_response.push_back(static_cast<char>(byte));
            if (!m_terminators.empty() && m_terminators.find(static_cast<char>(byte)) != std::string::npos) break;
        }
        if (!m_response.empty() && !m_terminators.empty() &&
            m_terminators.find(m_response.back()) != std::string::npos) {
            if (m_model->Trace.Get() != 0)
                Trace("%s Response \"%s\" %3u ms", m_currentState->m_name, EscapeForTrace(m_response),
                      GetTickCount() - m_sendTime);
            // The response may end the run, and the owner may release the machine when it hears so.
            const std::weak_ptr<const char> alive = m_alive;
            m_currentState->OnResponse();
            if (alive.expired()) return 0;
            m_response.clear();
        }
        return 0;
    }

    LRESULT ReceiveTimer(WPARAM timerId) {
        if (timerId != m_timerId) return 0;
        KillMachineTimer();
        if (m_model->Trace.Get() != 0)
            Trace("%s Timer Elapsed %3u ms", m_currentState->m_name, GetTickCount() - m_sendTime);
        m_currentState->OnTimeout();
        return 0;
    }

    DWORD m_retryLimit = 10;
    CFinalState<T> m_finalState;
    CModelBase::FIRMWARESTATUS m_firmwareStatus{};
    std::string m_response;
    std::string m_terminators;
    CResult m_result;
    DWORD m_sendTime = 0;
    CState<T>* m_currentState;
    CModel* m_model;
    UINT_PTR m_timerId;

private:
    // Expires with the machine, so a dispatch can tell that the machine went while it ran.
    std::shared_ptr<const char> m_alive = std::make_shared<const char>(0);

    void Report(UINT message, const std::string& text) {
        OnTrace(text);
        SendMessage(m_model->m_hWnd, message, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
};

// The five driving operations of IStateMachine, shared by every machine built on the host.
template <class T, class Interface>
class CStateMachine : public CStateHost<T>, public Interface {
public:
    using CStateHost<T>::CStateHost;

    BOOL Cancel() override { return this->CancelRun(); }
    BOOL CancelWith(const CResult& why) override { return this->CancelRun(why); }
    BOOL IsFinished() const override { return this->IsFinishedState(); }
    void Release() override {
        // Resetting the slot destroys this machine: nothing may touch it afterwards.
        auto& slot = this->m_model->m_pTaskMachine;
        if (slot.get() == static_cast<IStateMachine*>(this)) slot.reset();
    }
    LRESULT OnSerialEvent(UINT, WPARAM, LPARAM, BOOL& handled) override {
        handled = TRUE;
        return this->ReceiveSerialEvent();
    }
    LRESULT OnTimer(UINT, WPARAM timerId, LPARAM, BOOL& handled) override {
        handled = TRUE;
        return this->ReceiveTimer(timerId);
    }
    const CResult& GetResult() const override { return this->m_result; }
    void EndOnLostPort(const CResult& loss) override {
        if (this->IsFinishedState()) return;
        this->m_result = loss;
        this->m_currentState->Enter(&this->m_finalState);
    }
};
