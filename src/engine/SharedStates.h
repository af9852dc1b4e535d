#pragma once
#include <algorithm>
#include <string>

#include "engine/CommandStates.h"
#include "engine/RevisionAnswer.h"
#include "platform/SystemText.h"
#include "serial/NetworkPortName.h"
#include "serial/OpenError.h"
#include "text/ErrorText.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

// States shared by several machines. T provides FpgaSlot() where the FPGA query is used.

template <class T>
class CTextTerminalOffState : public CCommandDelayState<T> {
public:
    CTextTerminalOffState(T* machine, const char* name, CState<T>* next)
        : CCommandDelayState<T>(machine, name, next, 100, "TT0;") {}
};

// Polls "=;" until an answer ending in "3" comes, searching the line speed on the way. Never
// gives up by itself: only a cancel, a restart or a failed write ends it.
template <class T>
class CEstablishContactState : public CCommandResponseRetryState<T> {
public:
    // The error code is 0 because OnTimeout below replaces the one that would report it.
    CEstablishContactState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 100, "=;", 0) {}

    void Initialize() override {
        m_attempts = 0;
        m_rounds = 0;
        this->m_delay = 100;
        this->Host().m_firmwareStatus = CModelBase::FIRMWARESTATUS{};
        ShowAttempt();
        CCommandResponseRetryState<T>::Initialize();
    }
    void Execute() override { this->Send(); }
    void OnTimeout() override {
        if (++m_attempts >= 4) {
            m_attempts = 0;
            const DWORD next = this->Host().ChangeSpeed();
            if (next == kHighestLineSpeed) {
                this->m_delay = std::min<DWORD>(this->m_delay * 3 / 2, 5000);
                // Silent at every speed for longer than a restart takes (about 8 s): the unit has
                // gone, and whatever answers on the port later may be another one.
                if (++m_rounds == kRoundsUntilGone) this->Model().ForgetUnitSerial();
            }
            ShowAttempt();
        }
        Execute();
    }
    const char* GetTerminators() const override { return "3"; }
    BOOL IsValidResponse() override { return TRUE; }

    DWORD m_attempts = 0;
    DWORD m_rounds = 0;  // times every speed was tried without an answer
    static constexpr DWORD kRoundsUntilGone = 3;

private:
    void ShowAttempt() {
        CModel& model = this->Model();
        this->Host().DisplayStatus(IDS_ATTEMPTING_CONTACT, model.GetDeviceName(), model.m_port.GetPortName(),
                                   model.m_port.GetSpeed());
    }
};

// Takes the unit's identity from the contact answer. One that cannot be parsed does not stop the
// machine: device and firmware status return to their empty values, and a later state has to look
// at them.
template <class T>
class CJ3EstablishContactState : public CEstablishContactState<T> {
public:
    using CEstablishContactState<T>::CEstablishContactState;
    void OnSuccess() override {
        CModel& model = this->Model();
        CStateHost<T>& host = this->Host();
        if (!model.ParseIdentity(host.m_response, &host.m_firmwareStatus)) {
            model.Device.Set(CModelBase::ULVANTERDEVICE{});
            host.m_firmwareStatus = CModelBase::FIRMWARESTATUS{};
        }
        this->Next();
    }
};

// Finds the unit again after a reset: 4 polls at each of 20 speeds, then gives up.
template <class T>
class CDetermineSpeedState : public CCommandResponseRetryState<T> {
public:
    CDetermineSpeedState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 100, "=;", J3_E_NO_RESPONSE_AFTER_RESET) {}

    void Initialize() override {
        m_attempts = 0;
        CCommandResponseRetryState<T>::Initialize();
    }
    void OnTimeout() override {
        if (++m_attempts < 4) {
            this->Execute();
            return;
        }
        // m_retries counts speeds here, not sends. The speed at entry is the first of the 20, so
        // 19 changes follow; 80 polls of 100 ms make about 8 seconds before the run fails.
        if (++this->m_retries < 20) {
            const DWORD speed = this->Host().ChangeSpeed();
            this->Host().Trace("%s::ChangeSpeed %u", this->m_name, speed);
            m_attempts = 0;
            this->Execute();
            return;
        }
        this->Fail(this->m_errorCode);
    }
    const char* GetTerminators() const override { return "3"; }

    DWORD m_attempts = 0;
};

// "#RVM;": the MCU revision; an answer also proves the firmware runs.
template <class T>
class CQueryRevisionState : public CCommandResponseRetryState<T> {
public:
    CQueryRevisionState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 1000, "#RVM;", J3_E_NO_REVISION_RESPONSE) {}

    // Stores the value as well as checking it: "#RVM01.10;" gives 110. On FALSE the answer is
    // dropped and the timer, still running, leads to the next send.
    BOOL IsValidResponse() override {
        WORD value = 0;
        if (!ParseRevisionAnswer(this->Host().m_response, "#RVM", value)) return FALSE;
        CModel& model = this->Model();
        model.McuRevision.Set(value);
        this->Host().m_firmwareStatus = CModelBase::FIRMWARE_RUNNING;
        return TRUE;
    }
};

// "#RVS;": without an answer the SVGA revision stays "not available" and the machine goes on.
template <class T>
class CQuerySvgaRevisionState : public CCommandOptionalResponseRetryState<T> {
public:
    CQuerySvgaRevisionState(T* machine, const char* name, CState<T>* next)
        : CCommandOptionalResponseRetryState<T>(machine, name, next, 1000, "#RVS;") {}

    // Set before the first send, so that silence does not leave a value from an earlier run.
    void Initialize() override {
        CModel& model = this->Model();
        model.SvgaRevision.Set(REVISION_NOT_AVAILABLE);
        CCommandOptionalResponseRetryState<T>::Initialize();
    }
    BOOL IsValidResponse() override {
        WORD value = 0;
        if (!ParseRevisionAnswer(this->Host().m_response, "#RVS", value)) return FALSE;
        CModel& model = this->Model();
        model.SvgaRevision.Set(value);
        return TRUE;
    }
};

// "#RVFnn;" for the slot T::FpgaSlot(); not asked while the SVGA revision is unknown.
template <class T>
class CQueryFpgaRevisionState : public CCommandResponseRetryState<T> {
public:
    CQueryFpgaRevisionState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 1000, "", J3_E_NO_FPGA_REVISION_RESPONSE) {}

    void Execute() override {
        CModel& model = this->Model();
        const unsigned slot = Slot();
        const WORD svga = model.SvgaRevision.Get();
        if (svga == 0 || svga == REVISION_NOT_AVAILABLE || svga == REVISION_LOADING) {
            model.FpgaRevisions.Set(slot, REVISION_NOT_AVAILABLE);
            this->Next();
            return;
        }
        this->m_command = Format("#RVF%02u;", slot);
        this->Send();
    }
    BOOL IsValidResponse() override {
        const unsigned slot = Slot();
        WORD value = 0;
        if (!ParseRevisionAnswer(this->Host().m_response, Format("#RVF%02u", slot), value)) return FALSE;
        CModel& model = this->Model();
        model.FpgaRevisions.Set(slot, value);
        return TRUE;
    }

private:
    // Slots above 4 count as 4; a negative number becomes a large unsigned one and ends there too.
    unsigned Slot() const { return std::min(static_cast<unsigned>(this->m_machine->FpgaSlot()), 4u); }
};

// MCU firmware 01.10 or later knows the SVGA queries.
template <class T>
class CIsSvgaSupportedState : public CState<T> {
public:
    CIsSvgaSupportedState(T* machine, const char* name, CState<T>* next, CState<T>* alternate)
        : CState<T>(machine, name, next), m_alternate(alternate) {}
    void Execute() override {
        if (static_cast<WORD>(this->Model().McuRevision.Get()) >= 110)
            this->Next();
        else
            this->Enter(m_alternate);
    }

    CState<T>* m_alternate;
};

// Branches on the run's own status, which Restart copies from the model and the states above
// update. A value other than the two named ends the run and leaves m_result as it was.
template <class T>
class CCheckFirmwareStatusState : public CState<T> {
public:
    CCheckFirmwareStatusState(T* machine, const char* name, CState<T>* next, CState<T>* alternate)
        : CState<T>(machine, name, next), m_alternate(alternate) {}
    void Execute() override {
        switch (this->Host().m_firmwareStatus) {
            case CModelBase::FIRMWARE_BOOT_LOADER:
                this->Enter(m_alternate);
                break;
            case CModelBase::FIRMWARE_RUNNING:
                this->Next();
                break;
            default:
                this->Finish();
                break;
        }
    }

    CState<T>* m_alternate;
};

// Closes the port if open and forgets what was known about the unit.
template <class T>
void CloseModelPort(CState<T>& state) {
    CModel& model = state.Model();
    if (!model.PortOpen.Get()) return;
    model.ClosePort();
    state.Host().DisplayVerboseStatus(IDS_PORT_CLOSED_VERBOSE, model.m_port.GetPortName());
    model.ResetDeviceInfo();
    state.Host().m_firmwareStatus = CModelBase::FIRMWARESTATUS{};
}

template <class T>
class COpenPortState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        CModel& model = this->Model();
        CStateHost<T>& host = this->Host();
        CloseModelPort(*this);
        const std::string name = model.Port.Get();
        if (name.empty()) {
            this->Fail(J3_E_PORT_NAME_MISSING);
            return;
        }
        host.DisplayVerboseStatus(IDS_OPENING_PORT, name);
        if (model.OpenPort(name)) {
            model.ChangePortSpeed(kHighestLineSpeed);
            host.DisplayVerboseStatus(IDS_PORT_IS_OPEN, name);
            this->Next();
            return;
        }
        const DWORD code = GetLastError();
        if (IsPortDenied(code)) {
            std::string text = Format(IDS_PORT_ACCESS_DENIED, name);
            // On Linux a permission failure has a fix the user can make: say which.
            if (code != EBUSY) {
                text += "\r\n" + DescribeOpenError(code, name);
            } else if (const std::string& holder = model.m_port.GetOpenRefusal(); !holder.empty()) {
                text += "\r\n" + holder;  // in use: by whom, as its lock file tells
            }
            host.DisplayStatus("%s", text);
        } else if (code == ENOENT || code == ENODEV || code == ENXIO) {
            // Said as the help promises, where the user can act on it: "... is not there (unplugged?)".
            host.DisplayStatus("%s", DescribeOpenError(code, name));
        } else {
            // A malformed name is told what is wrong with it, not only what a name may be.
            const std::string reason = code == ERROR_BAD_PORT_NAME ? DescribeBadPortName(name) : GetErrorText(code);
            host.DisplayStatus(IDS_UNABLE_TO_OPEN_PORT, name, code, reason);
        }
        // The system's code on that port, not one of this program's.
        this->Fail(CResult::FromOperation(code, name));
    }

private:
    // The port is in use by another program, or this user may not open it.
    static bool IsPortDenied(DWORD code) { return code == EACCES || code == EBUSY || code == EPERM; }
};

template <class T>
class CClosePortState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        CloseModelPort(*this);
        // Whatever is plugged in before the port is used again may be another unit.
        this->Model().ForgetUnitSerial();
        this->Next();
    }
};
