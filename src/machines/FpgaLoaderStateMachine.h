#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/ILoaderStateMachine.h"
#include "engine/SharedStates.h"
#include "files/MappedFile.h"
#include "machines/LoaderMachine.h"
#include "machines/McuLoaderStateMachine.h"

// An FPGA image block as the unit takes it: block number (least significant byte first), 528
// image bytes, and a checksum byte that makes all 531 bytes sum to 0 modulo 256.
constexpr DWORD FPGA_BLOCK_SIZE = 531;
constexpr DWORD FPGA_BLOCK_DATA = 528;
// The closing block's number; data blocks are numbered below it.
constexpr WORD FPGA_LAST_BLOCK = 0xFFFF;
constexpr DWORD FPGA_MAX_IMAGE = DWORD{FPGA_LAST_BLOCK} * FPGA_BLOCK_DATA;
// Progress is counted in 16-byte units of the file.
constexpr DWORD FPGA_PROGRESS_BLOCK = 16;
// A silence after a block is bridged with at most this many ";" fill characters.
constexpr DWORD FPGA_FILL_LIMIT = FPGA_BLOCK_SIZE;
constexpr DWORD FPGA_BLOCK_DELAY = 10000;
constexpr DWORD FPGA_FILL_DELAY = 100;
constexpr DWORD FPGA_FINAL_SENDS = 3;

// "#LDF;" puts the running firmware in FPGA load mode; it answers "D" when it passes data on.
template <class T>
class CEnterFpgaLoadState : public CCommandResponseState<T> {
public:
    CEnterFpgaLoadState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseState<T>(machine, name, next, 10000, "#LDF;", J3_E_NO_FPGA_LOAD_START_RESPONSE) {}

    const char* GetTerminators() const override { return "D"; }
    void OnResponse() override {
        // From here on the slot holds no image that can be trusted until it is read again.
        CModel& model = this->Model();
        const unsigned slot = this->m_machine->FpgaSlot();
        model.FpgaRevisions.Set(slot, REVISION_LOADING);
        CCommandResponseState<T>::OnResponse();
    }
};

// Sends the file's blocks one after another. A rejected block goes again at once; a block not
// answered is followed by ";" fill characters until the unit answers, which completes a block
// it lost bytes of. Rejections and silences count as retries of the block alike.
template <class T>
class CSendFpgaFirmwareState : public CCommandResponseRetryState<T> {
public:
    CSendFpgaFirmwareState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, FPGA_FILL_DELAY, ";", J3_E_NO_PACKET_RESPONSE) {}

    void Initialize() override {
        T& machine = *this->m_machine;
        m_filling = 0;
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
    virtual void NextBlock() { Execute(); }

    void Send() override {
        CStateHost<T>& host = this->Host();
        if (Failed(host.m_result)) {
            this->Finish();
            return;
        }
        if (m_filling == 0) {
            this->m_machine->SendBlock();
            return;
        }
        if (host.SendCommand(this->m_command)) host.ArmTimer(FPGA_FILL_DELAY);
    }

    const char* GetTerminators() const override { return "ANFP"; }

    void OnValidResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        if (host.m_response.find('A') != std::string::npos) {
            if (this->m_retries > 0) {
                if (machine.FillBytes() != 0)
                    host.DisplayStatus(IDS_RETRY_SUCCESS_FILL, this->m_retries, machine.BlockAddress(),
                                       machine.FillBytes());
                else
                    host.DisplayStatus(IDS_RETRY_SUCCESS, this->m_retries, machine.BlockAddress());
                machine.CountRetries(this->m_retries);
                this->m_retries = 0;
            }
            m_filling = 0;
            machine.FillBytes() = 0;
            NextBlock();
            return;
        }
        if (++this->m_retries < host.m_retryLimit) {
            m_filling = 0;
            Send();
        } else {
            this->Fail(J3_E_RETRY_LIMIT);
        }
    }

    void OnTimeout() override {
        T& machine = *this->m_machine;
        if (m_filling != 0) {
            if (machine.FillBytes()++ < FPGA_FILL_LIMIT)
                Send();
            else
                this->Fail(this->m_errorCode);
            return;
        }
        if (++this->m_retries < machine.FirmwareRetryLimit()) {
            m_filling = 1;
            machine.FillBytes() = 1;
            Send();
        } else {
            this->Fail(this->m_errorCode);
        }
    }

    void Finish() override {
        T& machine = *this->m_machine;
        this->Host().DisplayStatus(IDS_SEND_FAILED_AT, machine.ItemName(), machine.BlockAddress());
        machine.CountRetries(this->m_retries);
        CState<T>::Finish();
    }

    DWORD m_filling = 0;
};

// The closing block 0xFFFF: "B" when the unit took the image, "F" when it refused it.
template <class T>
class CSendFpgaFinalPacketState : public CCommandResponseRetryState<T> {
public:
    CSendFpgaFinalPacketState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, FPGA_BLOCK_DELAY, "", J3_E_NO_PACKET_RESPONSE) {}

    void Initialize() override {
        this->m_machine->BuildLastBlock();
        CCommandResponseRetryState<T>::Initialize();
    }
    void Execute() override { Send(); }
    void Send() override {
        if (Failed(this->Host().m_result)) {
            this->Finish();
            return;
        }
        this->m_machine->SendBlock();
    }
    const char* GetTerminators() const override { return "BF"; }
    BOOL IsValidResponse() override {
        const std::string& response = this->Host().m_response;
        return response.find_first_of("BF") != std::string::npos;
    }
    void OnValidResponse() override {
        if (this->Host().m_response.find('B') != std::string::npos)
            this->Next();
        else
            this->Fail(J3_E_FINAL_PACKET_FAILURE);
    }
    void OnTimeout() override {
        if (++this->m_retries < FPGA_FINAL_SENDS)
            Send();
        else
            this->Fail(this->m_errorCode);
    }
};

// The unit stays in passthru a while after the load; it is left alone meanwhile.
template <class T>
class CExitSvgaPassthruState : public CDelayState<T> {
public:
    CExitSvgaPassthruState(T* machine, const char* name, CState<T>* next)
        : CDelayState<T>(machine, name, next, 15000) {}
    void Execute() override {
        CDelayState<T>::Execute();
        this->Host().DisplayStatus(IDS_WAITING_FOR_PASSTHRU, this->m_delay / 1000);
    }
};

template <class T>
class CFpgaPostLoadWaitState : public CDelayState<T> {
public:
    CFpgaPostLoadWaitState(T* machine, const char* name, CState<T>* next) : CDelayState<T>(machine, name, next, 5000) {}
    void Initialize() override {
        this->Host().DisplayStatus(IDS_WAITING_AFTER_FPGA_LOAD, (this->m_delay + 500) / 1000);
    }
};

// Sends one FPGA image file, unchanged, to one of the unit's five FPGA slots and reads the
// slot's revision back.
class CFpgaLoaderStateMachine final : public CLoaderMachine<CFpgaLoaderStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 6;

    CFpgaLoaderStateMachine(CModel& model, int slot);

    std::string GetFileName() const override { return m_filePath; }
    DWORD VerifyRevision(BOOL alwaysReport) override;
    BOOL Start(HWND dialog) override;

    // Used by the states.
    int FpgaSlot() const { return m_slot; }
    // Builds the block after the one built last; false when the file has no more.
    bool BuildNextBlock();
    void BuildLastBlock();
    // Writes the block buffer and arms the block's timer; a failed write ends the run.
    void SendBlock();
    std::span<const std::uint8_t, FPGA_BLOCK_SIZE> BlockBuffer() const { return m_block; }
    DWORD BlockAddress() const { return m_blockAddress; }

private:
    using Self = CFpgaLoaderStateMachine;

    // Opens and maps the file; false with the reason in m_result.
    bool OpenImage();

    std::array<std::uint8_t, FPGA_BLOCK_SIZE> m_block{};
    DWORD m_imageSize = 0;
    DWORD m_blockAddress = 0;
    CMappedFile m_file;
    int m_slot;
    std::string m_filePath;
    WORD m_blockNumber = FPGA_LAST_BLOCK;

    CEnterFpgaLoadState<Self> m_enterFpgaLoad;
    CSendFpgaFirmwareState<Self> m_sendFirmware;
    CSendFpgaFinalPacketState<Self> m_sendFinalPacket;
    CExitSvgaPassthruState<Self> m_exitPassthru;
    CQueryFpgaRevisionState<Self> m_queryFpgaRevision;
    CFpgaPostLoadWaitState<Self> m_postLoadWait;
};

// Builds an FPGA loader for `slot` (0 to 4) in the model's task slot; null while another task
// machine runs or the slot does not exist.
ILoaderStateMachine* CreateFpgaLoaderMachine(CModel& model, int slot);
