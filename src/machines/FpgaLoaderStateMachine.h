#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engine/SharedStates.h"
#include "files/FileBytes.h"
#include "machines/BlockLoadStates.h"
#include "machines/LoaderMachine.h"
#include "model/ILoaderStateMachine.h"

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
    std::string GetFileSha256() const override { return m_file.GetSha256(); }
    DWORD VerifyRevision(BOOL alwaysReport) override;
    BOOL Start(HWND dialog) override;

    // Used by the states.
    int FpgaSlot() const { return m_slot; }
    // Builds the block after the one built last; false when the file has no more.
    bool BuildNextBlock();
    void BuildFinalBlock();
    // Writes the block buffer and arms the block's timer; a failed write ends the run.
    void SendBlock();
    std::span<const std::uint8_t, FPGA_BLOCK_SIZE> BlockBuffer() const { return m_block; }
    DWORD BlockAddress() const { return m_blockAddress; }

private:
    using Self = CFpgaLoaderStateMachine;

    // Reads the whole file, which the blocks are built from; false with the reason in m_result.
    bool OpenImage();

    std::array<std::uint8_t, FPGA_BLOCK_SIZE> m_block{};
    DWORD m_imageSize = 0;
    DWORD m_blockAddress = 0;
    CFileBytes m_file;
    int m_slot;
    std::string m_filePath;
    WORD m_blockNumber = FPGA_LAST_BLOCK;

    CEnterFpgaLoadState<Self> m_enterFpgaLoad;
    CSendFirmwareBlocksState<Self> m_sendFirmware;
    CSendFinalBlockState<Self> m_sendFinalPacket;
    CExitPassthruState<Self> m_exitPassthru;
    CQueryFpgaRevisionState<Self> m_queryFpgaRevision;
    CFpgaPostLoadWaitState<Self> m_postLoadWait;
};

// Builds an FPGA loader for `slot` (0 to 4) in the model's task slot; null while another task
// machine runs or the slot does not exist.
ILoaderStateMachine* CreateFpgaLoaderMachine(CModel& model, int slot);
