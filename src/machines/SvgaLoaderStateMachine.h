#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/SharedStates.h"
#include "files/HexImage.h"
#include "machines/BlockLoadStates.h"
#include "machines/LoaderMachine.h"
#include "model/ILoaderStateMachine.h"

// The SVGA boot block's block: load address (least significant byte first), 512 image bytes,
// and a checksum byte that makes all 517 bytes sum to 0 modulo 256.
constexpr DWORD SVGA_BLOCK_SIZE = 517;
constexpr DWORD SVGA_BLOCK_DATA = 512;
// Progress is counted in 16-byte units of the image.
constexpr DWORD SVGA_PROGRESS_UNIT = 16;
// At most this many ";" go out for one unanswered block, one block's worth.
constexpr DWORD SVGA_FILL_LIMIT = SVGA_BLOCK_SIZE;
constexpr DWORD SVGA_BLOCK_DELAY = 10000;
constexpr DWORD SVGA_FILL_DELAY = 100;

// The SVGA loader's own states; the block states are shared with the FPGA loader.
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
        if (Failed(host.m_result) && !host.m_result.IsCancel()) {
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
    std::string GetFileSha256() const override { return m_image.GetFileSha256(); }
    DWORD VerifyRevision(BOOL alwaysReport) override;
    BOOL Start(HWND dialog) override;

    // Used by the states.
    int& LoopVariable() { return m_fpgaIndex; }
    bool TestLoopCondition() const { return m_fpgaIndex < 5; }
    int FpgaSlot() const { return m_fpgaIndex; }
    // The load address the status lines name for the block just built: the block's end, where
    // the next one begins.
    DWORD BlockAddress() const { return m_loadAddress; }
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
    CSendFirmwareBlocksState<Self> m_sendFirmware;
    CSendFinalBlockState<Self> m_sendFinalPacket;
    CExitPassthruState<Self> m_exitPassthru;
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
