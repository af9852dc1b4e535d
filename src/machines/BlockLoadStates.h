#pragma once
#include <string>

#include "engine/CommandStates.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

// The block states the FPGA and SVGA loaders share. The machine T provides:
//   bool BuildNextBlock()  the block after the last one into its buffer; false when none is left
//   void BuildFinalBlock() the closing block into its buffer
//   void SendBlock()       writes the buffer and arms the block's timer (a failed write ends the run)
//   DWORD BlockAddress()   the address of the block in the buffer, for the status lines
// and the loader base's FillBytes(), FirmwareRetryLimit(), ItemName(), GetFileName(),
// OnBlockAccepted() and OnSendFailed().

// Sends the file's blocks one after another. A rejected block goes again at once; a block not
// answered is followed by ";" fill characters, one per fillDelay, until the unit answers,
// which completes a block it lost bytes of. Rejections (up to the host's fixed limit) and
// silences (up to the user's firmware retry limit) count as retries of the block alike.
template <class T>
class CSendFirmwareBlocksState : public CCommandResponseRetryState<T> {
public:
    CSendFirmwareBlocksState(T* machine, const char* name, CState<T>* next, DWORD fillDelay, DWORD fillLimit)
        : CCommandResponseRetryState<T>(machine, name, next, fillDelay, ";", J3_E_NO_PACKET_RESPONSE),
          m_fillLimit(fillLimit) {}

    void Initialize() override {
        T& machine = *this->m_machine;
        m_filling = false;
        machine.FillBytes() = 0;
        this->Host().DisplayStatus(IDS_SENDING_FILE, machine.GetFileName(), machine.ItemName());
        CCommandResponseRetryState<T>::Initialize();
    }
    void Execute() override {
        if (this->m_machine->BuildNextBlock())
            Send();
        else
            this->Next();
    }
    void Send() override {
        CStateHost<T>& host = this->Host();
        if (Failed(host.m_result)) {
            this->Finish();
            return;
        }
        if (!m_filling) {
            this->m_machine->SendBlock();
            return;
        }
        if (host.SendCommand(this->m_command)) host.ArmTimer(this->m_delay);
    }
    const char* GetTerminators() const override { return "ANFP"; }

    void OnValidResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        if (host.m_response.find('A') != std::string::npos) {
            machine.OnBlockAccepted(this->m_retries, machine.BlockAddress());
            m_filling = false;
            Execute();
            return;
        }
        if (++this->m_retries < host.m_retryLimit) {
            m_filling = false;
            Send();
        } else {
            this->Fail(J3_E_RETRY_LIMIT);
        }
    }
    void OnTimeout() override {
        T& machine = *this->m_machine;
        if (m_filling) {
            if (machine.FillBytes() < m_fillLimit) {
                ++machine.FillBytes();
                Send();
            } else {
                this->Fail(this->m_errorCode);
            }
            return;
        }
        if (++this->m_retries < machine.FirmwareRetryLimit()) {
            m_filling = true;
            machine.FillBytes() = 1;
            Send();
        } else {
            this->Fail(this->m_errorCode);
        }
    }
    void Finish() override {
        T& machine = *this->m_machine;
        machine.OnSendFailed(machine.BlockAddress(), this->m_retries);
        CState<T>::Finish();
    }

    DWORD m_fillLimit;
    bool m_filling = false;
};

// The closing block: "B" when the unit took the image, "F" when it refused it; sent at most
// kSends times while unanswered, and then failed as any unanswered block.
template <class T>
class CSendFinalBlockState : public CCommandResponseRetryState<T> {
public:
    static constexpr DWORD kSends = 3;

    CSendFinalBlockState(T* machine, const char* name, CState<T>* next, DWORD delay)
        : CCommandResponseRetryState<T>(machine, name, next, delay, "", J3_E_NO_PACKET_RESPONSE) {}

    void Initialize() override {
        this->m_machine->BuildFinalBlock();
        CCommandResponseRetryState<T>::Initialize();
    }
    void Execute() override { Send(); }
    void Send() override {
        if (Failed(this->Host().m_result))
            this->Finish();
        else
            this->m_machine->SendBlock();
    }
    const char* GetTerminators() const override { return "BF"; }
    BOOL IsValidResponse() override { return this->Host().m_response.find_first_of("BF") != std::string::npos; }
    void OnValidResponse() override {
        if (this->Host().m_response.find('B') != std::string::npos)
            this->Next();
        else
            this->Fail(J3_E_FINAL_PACKET_FAILURE);
    }
    void OnTimeout() override {
        if (++this->m_retries < kSends)
            Send();
        else
            this->Fail(this->m_errorCode);
    }
};

// The main controller stays in passthru a while after the last block and ends it by itself;
// the unit is left alone meanwhile.
template <class T>
class CExitPassthruState : public CDelayState<T> {
public:
    static constexpr DWORD kWaitMs = 15000;

    CExitPassthruState(T* machine, const char* name, CState<T>* next) : CDelayState<T>(machine, name, next, kWaitMs) {}
    void Execute() override {
        CDelayState<T>::Execute();
        this->Host().DisplayStatus(IDS_WAITING_FOR_PASSTHRU, this->m_delay / 1000);
    }
};
