#pragma once
#include <string>

#include "engine/StateHost.h"

// The reusable ways a state talks to the unit. Concrete states set parameters through the
// constructors or replace a few operations (the expected answer, what to do with it).

// Waits m_delay, then goes on.
template <class T>
class CDelayState : public CState<T> {
public:
    CDelayState(T* machine, const char* name, CState<T>* next, DWORD delay)
        : CState<T>(machine, name, next), m_delay(delay) {}
    void Execute() override { this->Host().ArmTimer(m_delay); }
    void OnTimeout() override { this->Next(); }

    DWORD m_delay;
};

// Sends m_command and goes on m_delay later; no answer is read.
template <class T>
class CCommandDelayState : public CDelayState<T> {
public:
    CCommandDelayState(T* machine, const char* name, CState<T>* next, DWORD delay, std::string command)
        : CDelayState<T>(machine, name, next, delay), m_command(std::move(command)) {}

    void Execute() override {
        if (m_command.empty())
            this->Next();
        else
            Send();
    }
    // A cancel or an earlier failure ends the run here instead of sending.
    virtual void Send() {
        CStateHost<T>& host = this->Host();
        if (Failed(host.m_result)) {
            this->Finish();
            return;
        }
        if (host.SendCommand(m_command)) host.ArmTimer(this->m_delay);
    }
    void OnTimeout() override { this->Next(); }
    void TraceSend(const std::string& text) override { this->Host().Trace("%s Send \"%s\"", this->m_name, text); }

    std::string m_command;
};

// Response handling shared by the two templates that wait for an answer.
template <class T>
class CResponseCommandState : public CCommandDelayState<T> {
public:
    using CCommandDelayState<T>::CCommandDelayState;

    void Initialize() override { this->Host().m_terminators = GetTerminators(); }
    void OnResponse() override {
        if (!IsValidResponse()) return;  // the timer keeps running
        this->Host().KillMachineTimer();
        OnValidResponse();
    }
    virtual void OnValidResponse() { OnSuccess(); }
    virtual const char* GetTerminators() const { return ";"; }
    virtual void OnSuccess() { this->Next(); }
    virtual BOOL IsValidResponse() { return TRUE; }
};

// Waits for an answer once; silence is accepted.
template <class T>
class CCommandOptionalResponseState : public CResponseCommandState<T> {
public:
    using CResponseCommandState<T>::CResponseCommandState;
    void OnTimeout() override { this->Next(); }
};

// Waits for an answer once; silence fails the run with m_errorCode.
template <class T>
class CCommandResponseState : public CCommandOptionalResponseState<T> {
public:
    CCommandResponseState(T* machine, const char* name, CState<T>* next, DWORD delay, std::string command,
                          DWORD errorCode)
        : CCommandOptionalResponseState<T>(machine, name, next, delay, std::move(command)), m_errorCode(errorCode) {}
    void OnTimeout() override { this->Fail(m_errorCode); }

    DWORD m_errorCode;
};

// Sends up to m_retryLimit times; then fails with m_errorCode.
template <class T>
class CCommandResponseRetryState : public CCommandResponseState<T> {
public:
    using CCommandResponseState<T>::CCommandResponseState;
    void Initialize() override {
        m_retries = 0;
        CCommandResponseState<T>::Initialize();
    }
    void OnTimeout() override {
        if (++m_retries < this->Host().m_retryLimit)
            this->Send();
        else
            this->Fail(this->m_errorCode);
    }

    DWORD m_retries = 0;
};

// Sends up to m_retryLimit times; then goes on without an answer.
template <class T>
class CCommandOptionalResponseRetryState : public CResponseCommandState<T> {
public:
    using CResponseCommandState<T>::CResponseCommandState;
    void Initialize() override {
        m_retries = 0;
        CResponseCommandState<T>::Initialize();
    }
    void OnTimeout() override {
        if (++m_retries < this->Host().m_retryLimit)
            this->Send();
        else
            this->Next();
    }

    DWORD m_retries = 0;
};

// Loop states: the loop variable (T::LoopVariable()) and the test (T::TestLoopCondition()) are the machine's.
template <class T>
class CInitializeLoopVariableState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        this->m_machine->LoopVariable() = 0;
        this->Next();
    }
};

template <class T>
class CIncrementLoopVariableState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        ++this->m_machine->LoopVariable();
        this->Next();
    }
};

template <class T>
class CTestLoopConditionState : public CState<T> {
public:
    CTestLoopConditionState(T* machine, const char* name, CState<T>* next, CState<T>* exit)
        : CState<T>(machine, name, next), m_exit(exit) {}
    void Execute() override {
        if (this->m_machine->TestLoopCondition())
            this->Next();
        else
            this->Enter(m_exit);
    }

    CState<T>* m_exit;
};
