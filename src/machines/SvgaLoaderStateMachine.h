#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/ILoaderStateMachine.h"
#include "engine/SharedStates.h"
#include "files/HexImage.h"
#include "machines/LoaderMachine.h"
#include "machines/McuLoaderStateMachine.h"

// The SVGA boot block's block: load address (least significant byte first), 512 image bytes,
// and a checksum byte that makes all 517 bytes sum to 0 modulo 256.
constexpr DWORD SVGA_BLOCK_SIZE = 517;
constexpr DWORD SVGA_BLOCK_DATA = 512;
// Progress is counted in 16-byte units of the image.
constexpr DWORD SVGA_PROGRESS_UNIT = 16;
// At most this many ";" go out for one unanswered block, one block's worth.
constexpr DWORD SVGA_FILL_LIMIT = SVGA_BLOCK_SIZE;

// The SVGA loader's own states live in a namespace of their own: the FPGA loader has states
// of the same kind and names, and both headers may meet in one file.
namespace svgaload {

// The main controller answers "#LDS;" with "V3" when it hands the line to the SVGA boot
// block; a boot block that already listens does not, so silence goes on to the sync.
template <class T>
class CEnterSvgaLoadState : public CCommandOptionalResponseState<T> {
public:
    CEnterSvgaLoadState(T* machine, const char* name, CState<T>* next)
        : CCommandOptionalResponseState<T>(machine, name, next, 10000, "#LDS;") {}
    const char* GetTerminators() const override { return "3"; }
    BOOL IsValidResponse() override { return this->Host().m_response.find("V3") != std::string::npos; }
};

// "U" and "=": the boot block answers both with "V3".
template <class T>
class CSvgaBootBlockCommandState : public CCommandResponseRetryState<T> {
public:
    using CCommandResponseRetryState<T>::CCommandResponseRetryState;
    const char* GetTerminators() const override { return "3"; }
    BOOL IsValidResponse() override { return this->Host().m_response.find("V3") != std::string::npos; }
};

template <class T>
class CSendSvgaSyncState : public CSvgaBootBlockCommandState<T> {
public:
    CSendSvgaSyncState(T* machine, const char* name, CState<T>* next)
        : CSvgaBootBlockCommandState<T>(machine, name, next, 500, "U", J3_E_NO_SVGA_SYNC_RESPONSE) {}
};

template <class T>
class CSendSvgaUnlockState : public CSvgaBootBlockCommandState<T> {
public:
    CSendSvgaUnlockState(T* machine, const char* name, CState<T>* next)
        : CSvgaBootBlockCommandState<T>(machine, name, next, 1500, "=", J3_E_NO_SVGA_UNLOCK_RESPONSE) {}
};

// "E" erases the flash, answered "A" when done; "N" (still locked) is not an answer worth
// acting on before the wait is over.
template <class T>
class CSendSvgaEraseState : public CCommandResponseRetryState<T> {
public:
    CSendSvgaEraseState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 10000, "E", J3_E_NO_SVGA_ERASE_RESPONSE) {}
    void Initialize() override {
        this->Host().DisplayStatus(IDS_ERASING_FLASH);
        CCommandResponseRetryState<T>::Initialize();
    }
    const char* GetTerminators() const override { return "AN"; }
    BOOL IsValidResponse() override { return this->Host().m_response.find('A') != std::string::npos; }
};

// "D" starts the download; from its echo on the unit has no SVGA firmware to report.
template <class T>
class CSendSvgaDownloadState : public CCommandResponseState<T> {
public:
    CSendSvgaDownloadState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseState<T>(machine, name, next, 500, "D", J3_E_NO_SVGA_DOWNLOAD_RESPONSE) {}
    const char* GetTerminators() const override { return "D"; }
    void OnResponse() override {
        CModel& model = this->Model();
        model.SvgaRevision.Set(REVISION_LOADING);
        CCommandResponseState<T>::OnResponse();
    }
    BOOL IsValidResponse() override { return this->Host().m_response.find('D') != std::string::npos; }
};

// The data blocks of the image, one after another. A rejected block is sent again at once;
// an unanswered one is followed by ";" fill characters, which complete a block the unit
// received short, until the unit answers. Both count as retries of the block.
template <class T>
class CSendSvgaFirmwareState : public CCommandResponseRetryState<T> {
public:
    CSendSvgaFirmwareState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 10000, ";", J3_E_NO_PACKET_RESPONSE) {}

    void Initialize() override {
        T& machine = *this->m_machine;
        m_filling = 0;
        machine.FillBytes() = 0;
        this->Host().DisplayStatus(IDS_SENDING_FILE, machine.GetFileName(), machine.ItemName());
        CCommandResponseRetryState<T>::Initialize();
    }
    const char* GetTerminators() const override { return "ANFP"; }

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
        if (m_filling != 0) {
            if (host.SendCommand(this->m_command)) host.ArmTimer(100);
        } else {
            this->m_machine->SendBlock();
        }
    }

    void OnValidResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        if (host.m_response.find('A') != std::string::npos) {
            if (this->m_retries != 0) {
                if (machine.FillBytes() != 0)
                    host.DisplayStatus(IDS_RETRY_SUCCESS_FILL, this->m_retries, machine.LoadAddress(),
                                       machine.FillBytes());
                else
                    host.DisplayStatus(IDS_RETRY_SUCCESS, this->m_retries, machine.LoadAddress());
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
            if (machine.FillBytes() < SVGA_FILL_LIMIT) {
                ++machine.FillBytes();
                Send();
            } else {
                this->Fail(this->m_errorCode);
            }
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
        this->Host().DisplayStatus(IDS_SEND_FAILED_AT, machine.ItemName(), machine.LoadAddress());
        machine.CountRetries(this->m_retries);
        CState<T>::Finish();
    }

    virtual void NextBlock() { Execute(); }

    DWORD m_filling = 0;
};

// The fixed block that closes the download: "B" when the unit took the firmware, "F" when it
// refuses it.
template <class T>
class CSendSvgaFinalPacketState : public CCommandResponseRetryState<T> {
public:
    CSendSvgaFinalPacketState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseRetryState<T>(machine, name, next, 10000, "", J3_E_NO_PACKET_RESPONSE) {}

    void Initialize() override {
        this->m_machine->BuildFinalBlock();
        CCommandResponseRetryState<T>::Initialize();
    }
    const char* GetTerminators() const override { return "BF"; }
    void Execute() override { Send(); }
    void Send() override {
        if (Failed(this->Host().m_result))
            this->Finish();
        else
            this->m_machine->SendBlock();
    }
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
        if (++this->m_retries < 3)
            Send();
        else
            this->Fail(this->m_errorCode);
    }
};

// After the last block the main controller ends the passthru by itself; it is left alone.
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

// "#RST;" restarts the unit so that it runs the new SVGA firmware; no answer is read. It goes
// out even after a cancel during the passthru wait, so a cancelled unit is not left in an
// unknown state; the speed search after it ends the cancelled run.
template <class T>
class CSendJ3ResetState : public CCommandDelayState<T> {
public:
    CSendJ3ResetState(T* machine, const char* name, CState<T>* next)
        : CCommandDelayState<T>(machine, name, next, 20000, "#RST;") {}
    void Initialize() override { this->Host().m_terminators.clear(); }
    void Execute() override {
        if (this->m_command.empty())
            this->Next();
        else
            Send();
        if (this->Host().m_currentState == this)
            this->Host().DisplayStatus(IDS_WAITING_FOR_RESET, this->m_delay / 1000);
    }
    void Send() override {
        CStateHost<T>& host = this->Host();
        if (Failed(host.m_result) && host.m_result != ERROR_CANCELLED) {
            this->Finish();
            return;
        }
        if (host.SendCommand(this->m_command)) host.ArmTimer(this->m_delay);
    }
};

}  // namespace svgaload

// Loads the SVGA controller's firmware (Intel HEX) through the main controller's passthru to
// the SVGA boot block, resets the unit and reads back the SVGA and FPGA revisions.
class CSvgaLoaderStateMachine final : public CLoaderMachine<CSvgaLoaderStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 6;

    explicit CSvgaLoaderStateMachine(CModel& model);

    std::string GetFileName() const override { return m_image.GetFileName(); }
    DWORD VerifyRevision(BOOL alwaysReport) override;
    BOOL Start(HWND dialog) override;

    // Used by the states.
    int& LoopVariable() { return m_fpgaIndex; }
    bool TestLoopCondition() const { return m_fpgaIndex < 5; }
    int FpgaSlot() const { return m_fpgaIndex; }
    DWORD& LoadAddress() { return m_loadAddress; }
    // Fills the block buffer with the block at the load address and moves the address on;
    // false when the used part of the image has gone out.
    bool BuildNextBlock();
    void BuildFinalBlock();
    // Writes the block buffer and waits for its answer; a failed write ends the run.
    void SendBlock();
    std::span<const std::uint8_t, SVGA_BLOCK_SIZE> Block() const { return m_block; }

private:
    using Self = CSvgaLoaderStateMachine;

    // Bytes from the window's start to the image's used end.
    DWORD UsedLength();

    std::array<std::uint8_t, SVGA_BLOCK_SIZE> m_block{};
    CHexImage m_image;
    int m_fpgaIndex = 0;
    DWORD m_loadAddress = SVGA_IMAGE_LOW;

    svgaload::CEnterSvgaLoadState<Self> m_enterSvgaLoad;
    svgaload::CSendSvgaSyncState<Self> m_sendSync;
    svgaload::CSendSvgaUnlockState<Self> m_sendUnlock;
    svgaload::CSendSvgaEraseState<Self> m_sendErase;
    svgaload::CSendSvgaDownloadState<Self> m_sendDownload;
    svgaload::CSendSvgaFirmwareState<Self> m_sendFirmware;
    svgaload::CSendSvgaFinalPacketState<Self> m_sendFinalPacket;
    svgaload::CExitSvgaPassthruState<Self> m_exitPassthru;
    svgaload::CSendJ3ResetState<Self> m_sendReset;
    CDetermineSpeedState<Self> m_determineSpeed;
    CQuerySvgaRevisionState<Self> m_querySvgaRevision;
    CInitializeLoopVariableState<Self> m_initializeLoop;
    CQueryFpgaRevisionState<Self> m_queryFpgaRevision;
    CTestLoopConditionState<Self> m_testLoop;
    CIncrementLoopVariableState<Self> m_incrementLoop;
};

// Builds an SVGA loader in the model's task slot; null while another task machine runs.
ILoaderStateMachine* CreateSvgaLoaderMachine(CModel& model);
