#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/SharedStates.h"
#include "files/HexImage.h"
#include "machines/LoaderMachine.h"
#include "model/ILoaderStateMachine.h"
#include "text/Checksum.h"

// The MCU boot loader's packet: load address (most significant byte first), 128 image bytes,
// and a checksum byte that makes all 133 bytes sum to 0 modulo 256.
constexpr DWORD MCU_PACKET_SIZE = 133;
constexpr DWORD MCU_PACKET_DATA = 128;
// Progress is counted in 16-byte blocks of the image.
constexpr DWORD MCU_PROGRESS_BLOCK = 16;

// Stops a load meant for a J3 when another device answered.
template <class T>
class CVerifyExpectedDeviceState : public CState<T> {
public:
    using CState<T>::CState;
    void Execute() override {
        if (this->Model().IsExpectedDevice())
            this->Next();
        else
            this->Fail(J3_E_UNEXPECTED_DEVICE);
    }
};

// "#LDM;" hands a running unit to its boot loader, which talks at 38400 bit/s; the host
// follows after the wait and makes contact again.
template <class T>
class CLoadEnterBootLoaderState : public CCommandDelayState<T> {
public:
    CLoadEnterBootLoaderState(T* machine, const char* name, CState<T>* next)
        : CCommandDelayState<T>(machine, name, next, 2000, "#LDM;") {}

    void Execute() override {
        // Decided on the identity answer just received: the model's value may be older, and
        // going on without the command would only lead back here, polling for ever.
        if (this->Host().m_firmwareStatus == CModelBase::FIRMWARE_RUNNING && !this->m_command.empty())
            this->Send();
        else
            this->Next();
    }
    void OnTimeout() override {
        CModel& model = this->Model();
        model.ChangePortSpeed(kHighestLineSpeed);
        this->Next();
    }
};

// "D" makes the boot loader erase the flash and echo "D"; from then on the unit has no
// firmware until the load completes.
template <class T>
class CLoadBeginDownloadState : public CCommandResponseState<T> {
public:
    CLoadBeginDownloadState(T* machine, const char* name, CState<T>* next)
        : CCommandResponseState<T>(machine, name, next, 20000, "D", J3_E_NO_D_ECHO) {}

    const char* GetTerminators() const override { return "D"; }
    void OnResponse() override {
        CModel& model = this->Model();
        model.McuRevision.Set(REVISION_LOADING);
        model.FirmwareStatus.Set(model.PortOpen.Get() ? CModelBase::FIRMWARE_BOOT_LOADER
                                                      : CModelBase::FIRMWARE_UNKNOWN);
        this->Host().m_firmwareStatus = CModelBase::FIRMWARE_BOOT_LOADER;
        CCommandResponseState<T>::OnResponse();
    }
    void Send() override { SendOrFinish(*this, this->m_command, this->m_delay); }
    void Finish() override {
        CModel& model = this->Model();
        this->Host().DisplayStatus(IDS_NO_ECHO, model.GetDeviceName(), this->m_command);
        model.ResetDeviceInfo();
        CState<T>::Finish();
    }
};

template <class T>
class CLoadResyncState;

// Sends the packet in the machine's packet buffer and waits for its acknowledge character or
// "N". Rejections are sent again at once (with one resynchronisation halfway), silence is
// followed by a resynchronisation; both are counted as retries of the packet.
template <class T>
class CLoadFirmwareState : public CCommandResponseRetryState<T> {
public:
    CLoadFirmwareState(T* machine, const char* name, CState<T>* next, CLoadResyncState<T>* resync, char acknowledge)
        : CCommandResponseRetryState<T>(machine, name, next, 2000, "", J3_E_NO_PACKET_RESPONSE),
          m_resync(resync),
          m_acknowledge(acknowledge),
          m_terminatorSet{acknowledge, 'N'} {}

    void Initialize() override {
        this->m_machine->FillBytes() = 0;
        this->m_retries = 0;
        this->Host().m_terminators = ";";  // replaced at each send
    }

    void Send() override {
        CStateHost<T>& host = this->Host();
        host.m_terminators = m_terminatorSet;
        if (Failed(host.m_result)) {
            this->Finish();
            return;
        }
        const std::span<const std::uint8_t> packet = this->m_machine->PacketBuffer();
        if (this->Model().Trace.Get() != 0)
            host.Trace("%s Send %u bytes 0x%s", this->m_name, static_cast<unsigned>(packet.size()), HexBytes(packet));
        host.m_response.clear();
        if (!WriteToUnit(*this, packet)) {
            this->Finish();
            return;
        }
        host.ArmTimer(this->m_delay);
    }

    // Characters before the answer do not matter; anything else keeps the timer running.
    BOOL IsValidResponse() override {
        const std::string& response = this->Host().m_response;
        return response.find(m_acknowledge) != std::string::npos || response.find('N') != std::string::npos;
    }

    void OnValidResponse() override {
        T& machine = *this->m_machine;
        CStateHost<T>& host = this->Host();
        const std::string& response = host.m_response;
        if (response.find(m_acknowledge) != std::string::npos) {
            machine.OnBlockAccepted(this->m_retries, machine.LoadAddress());
            this->Execute();
            return;
        }
        if (response.find('N') == std::string::npos) return;
        const DWORD sent = this->m_retries++;
        if (sent == RejectionLimit() / 2)
            this->Enter(m_resync);
        else if (sent + 1 < RejectionLimit())
            Send();
        else
            this->Fail(J3_E_RETRY_LIMIT);
    }

    void OnTimeout() override {
        const DWORD unanswered = this->m_retries++;
        if (unanswered < SilenceLimit())
            this->Enter(m_resync);
        else
            this->Fail(this->m_errorCode);
    }

    void Finish() override {
        this->m_machine->OnSendFailed(this->m_machine->LoadAddress(), this->m_retries);
        CState<T>::Finish();
    }

    // The packet's two limits. An "N" means the boot loader received the packet damaged, which
    // a clean line repeats rarely: the host's fixed limit of 10 (with one resynchronisation
    // halfway) is enough, and more sends would only hide a line that spoils every packet.
    // Silence depends on the adapter and the line's latency, which the user can allow for:
    // the FirmwareLoadRetryLimit setting (5 to 25) as the machine took it at its start.
    DWORD RejectionLimit() const { return this->Host().m_retryLimit; }
    DWORD SilenceLimit() const { return this->m_machine->FirmwareRetryLimit(); }

    CLoadResyncState<T>* m_resync;
    char m_acknowledge;
    std::string m_terminatorSet;
};

// The data packets of the image window, one after another.
template <class T>
class CLoadFirmwareInitialState : public CLoadFirmwareState<T> {
public:
    CLoadFirmwareInitialState(T* machine, const char* name, CState<T>* next, CLoadResyncState<T>* resync)
        : CLoadFirmwareState<T>(machine, name, next, resync, 'A') {}

    void Initialize() override {
        T& machine = *this->m_machine;
        this->Host().DisplayStatus(IDS_SENDING_FILE, machine.GetFileName(), machine.ItemName());
        CLoadFirmwareState<T>::Initialize();
    }
    void Execute() override {
        if (PrepareNextPacket())
            this->Send();
        else
            this->Next();
    }

private:
    // The whole window goes out, whatever the file filled: 2608 packets for the MCU.
    bool PrepareNextPacket() {
        T& machine = *this->m_machine;
        CModel& model = this->Model();
        SetLastError(0);
        DWORD& address = machine.LoadAddress();
        model.ProgressPosition.Set((address - MCU_IMAGE_LOW) / MCU_PROGRESS_BLOCK);
        if (address >= MCU_IMAGE_HIGH) return false;
        const std::uint8_t* data = machine.Image().GetPointer(address);
        if (data == nullptr) return false;
        const std::span<std::uint8_t, MCU_PACKET_SIZE> packet = machine.PacketBuffer();
        packet[0] = static_cast<std::uint8_t>(address >> 24);
        packet[1] = static_cast<std::uint8_t>(address >> 16);
        packet[2] = static_cast<std::uint8_t>(address >> 8);
        packet[3] = static_cast<std::uint8_t>(address);
        std::copy_n(data, MCU_PACKET_DATA, packet.begin() + 4);
        packet[MCU_PACKET_SIZE - 1] = BlockChecksum(packet.first(MCU_PACKET_SIZE - 1));
        address += MCU_PACKET_DATA;
        return true;
    }
};

// The fixed closing packet; the boot loader answers it "B" and resets.
template <class T>
class CLoadFirmwareLastState : public CLoadFirmwareState<T> {
public:
    CLoadFirmwareLastState(T* machine, const char* name, CState<T>* next, CLoadResyncState<T>* resync)
        : CLoadFirmwareState<T>(machine, name, next, resync, 'B') {}

    void Initialize() override {
        const std::span<std::uint8_t, MCU_PACKET_SIZE> packet = this->m_machine->PacketBuffer();
        std::fill(packet.begin(), packet.end(), 0xFF);
        packet[3] = 0xF5;
        packet[MCU_PACKET_SIZE - 1] = BlockChecksum(packet.first(MCU_PACKET_SIZE - 1));
        // Only this packet's own answer may end the load: stray characters before the last
        // data packet's "A" could hold a "B".
        this->Host().m_response.clear();
        CLoadFirmwareState<T>::Initialize();
    }
    void Execute() override {
        if (this->Host().m_response.find('B') != std::string::npos)
            this->Next();
        else
            this->Send();
    }
};

// Polls the boot loader with single ";" until it answers "N": its receive buffer is then at a
// packet boundary, and the packet state it serves sends its packet again.
template <class T>
class CLoadResyncState : public CCommandResponseRetryState<T> {
public:
    CLoadResyncState(T* machine, const char* name, CLoadFirmwareState<T>* returnState)
        : CCommandResponseRetryState<T>(machine, name, nullptr, 100, ";", J3_E_NO_SYNC_POLL_RESPONSE),
          m_return(returnState) {}

    void Initialize() override {
        this->m_machine->FillBytes() = 1;
        this->m_retries = 0;
        this->Host().m_terminators = GetTerminators();
    }
    void Execute() override { Send(); }
    void Send() override { SendOrFinish(*this, this->m_command, this->m_delay); }
    void OnTimeout() override {
        DWORD& fillBytes = this->m_machine->FillBytes();
        if (fillBytes < m_pollLimit) {
            ++fillBytes;
            Send();
        } else {
            this->Fail(this->m_errorCode);
        }
    }
    const char* GetTerminators() const override { return "N"; }
    // Back to the packet state as it was: its retries and the fill-byte count go on.
    void OnValidResponse() override {
        this->Host().m_currentState = m_return;
        m_return->Send();
    }
    // A failure while resynchronising is a failure of the packet being sent.
    void Finish() override { m_return->Finish(); }

    DWORD m_pollLimit = MCU_PACKET_SIZE;
    CLoadFirmwareState<T>* m_return;
};

// The unit resets after the last packet; it is left alone meanwhile.
template <class T>
class CLoadWaitResetState : public CDelayState<T> {
public:
    CLoadWaitResetState(T* machine, const char* name, CState<T>* next) : CDelayState<T>(machine, name, next, 20000) {}
    void Initialize() override { this->Host().DisplayStatus(IDS_WAITING_FOR_RESET, (this->m_delay + 500) / 1000); }
};

// Loads the MCU firmware file (Intel HEX) into the unit through its boot loader, then finds
// the unit again after its reset and reads back every revision.
class CMcuLoaderStateMachine final : public CLoaderMachine<CMcuLoaderStateMachine> {
public:
    static constexpr UINT_PTR kTimerId = 6;

    explicit CMcuLoaderStateMachine(CModel& model);

    std::string GetFileName() const override { return m_image.GetFileName(); }
    std::string GetFileSha256() const override { return m_image.GetFileSha256(); }
    DWORD VerifyRevision(BOOL alwaysReport) override;
    BOOL Start(HWND dialog) override;

    void OnFinalState() override;

    // Used by the states.
    int& LoopVariable() { return m_fpgaIndex; }
    bool TestLoopCondition() const { return m_fpgaIndex < 5; }
    int FpgaSlot() const { return m_fpgaIndex; }
    std::span<std::uint8_t, MCU_PACKET_SIZE> PacketBuffer() { return m_packet; }
    CHexImage& Image() { return m_image; }
    DWORD& LoadAddress() { return m_loadAddress; }

private:
    using Self = CMcuLoaderStateMachine;

    // Loads and checks the image; FALSE with the reason shown and in m_result.
    bool PrepareImage();

    std::array<std::uint8_t, MCU_PACKET_SIZE> m_packet{};
    CHexImage m_image;
    int m_fpgaIndex = 0;
    DWORD m_loadAddress = MCU_IMAGE_LOW;

    CJ3EstablishContactState<Self> m_establishContact;
    CVerifyExpectedDeviceState<Self> m_verifyExpectedDevice;
    CCheckFirmwareStatusState<Self> m_checkFirmwareStatus;
    CLoadEnterBootLoaderState<Self> m_enterBootLoader;
    CLoadBeginDownloadState<Self> m_beginDownload;
    CLoadFirmwareInitialState<Self> m_loadFirmwareInitial;
    CLoadResyncState<Self> m_resyncInitial;
    CLoadFirmwareLastState<Self> m_loadFirmwareLast;
    CLoadResyncState<Self> m_resyncLast;
    CLoadWaitResetState<Self> m_waitReset;
    CDetermineSpeedState<Self> m_determineSpeed;
    CQueryRevisionState<Self> m_queryRevision;
    CIsSvgaSupportedState<Self> m_isSvgaSupported;
    CQuerySvgaRevisionState<Self> m_querySvgaRevision;
    CInitializeLoopVariableState<Self> m_initializeLoop;
    CQueryFpgaRevisionState<Self> m_queryFpgaRevision;
    CTestLoopConditionState<Self> m_testLoop;
    CIncrementLoopVariableState<Self> m_incrementLoop;
};

// Builds an MCU loader in the model's task slot; null while another task machine runs.
ILoaderStateMachine* CreateMcuLoaderMachine(CModel& model);
