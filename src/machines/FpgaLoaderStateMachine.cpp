#include "machines/FpgaLoaderStateMachine.h"

#include <cerrno>

#include "model/RevisionedFileName.h"
#include "text/Checksum.h"
#include "text/Messages.h"

namespace {

// The constructor indexes the model's arrays in its initialiser list, before a body could reject a
// slot, so the index is forced into range: -1 becomes 0, 7 becomes 4.
unsigned ClampSlot(int slot) { return static_cast<unsigned>(std::clamp(slot, 0, 4)); }

}  // namespace

CFpgaLoaderStateMachine::CFpgaLoaderStateMachine(CModel& model, int slot)
    : CLoaderMachine(this, model, kTimerId, Format(IDS_FPGA_ITEM, ClampSlot(slot))),
      m_slot(static_cast<int>(ClampSlot(slot))),
      m_filePath(model.FpgaFirmwareFiles.Get(ClampSlot(slot)).path),
      m_enterFpgaLoad(this, "CEnterFpgaLoadState", &m_sendFirmware),
      m_sendFirmware(this, "SendFpgaFirmwareState", &m_sendFinalPacket, FPGA_FILL_DELAY, FPGA_FILL_LIMIT),
      m_sendFinalPacket(this, "CSendFpgaFinalPacketState", &m_exitPassthru, FPGA_BLOCK_DELAY),
      m_exitPassthru(this, "ExitSvgaPassthruState", &m_queryFpgaRevision),
      m_queryFpgaRevision(this, "QueryFpgaRevisionState", &m_postLoadWait),
      m_postLoadWait(this, "FpgaPostLoadWaitState", &m_finalState) {}

BOOL CFpgaLoaderStateMachine::Start(HWND dialog) {
    if (!BeginRun(dialog)) return FALSE;
    if (!OpenImage()) return EndBeforeStart();
    // One before block 0: BuildNextBlock adds 1 and the 16-bit number wraps from 0xFFFF to 0.
    m_blockNumber = FPGA_LAST_BLOCK;
    m_blockAddress = 0;
    ResetProgress(m_imageSize / FPGA_PROGRESS_BLOCK);
    return CStateHost::Start(&m_enterFpgaLoad);
}

bool CFpgaLoaderStateMachine::OpenImage() {
    // More blocks than the 16-bit block number can count before the closing block are refused
    // (EFBIG) before the unit leaves its firmware, and so is an empty file.
    if (!m_file.Open(m_filePath, FPGA_MAX_IMAGE)) {
        const DWORD error = GetLastError();
        m_result = CResult::FromOperation(error != 0 ? error : EIO, m_filePath);
        return false;
    }
    const std::size_t size = m_file.GetBytes().size();
    if (size == 0) {
        m_result = CResult::System(ENODATA, m_filePath);
        return false;
    }
    m_imageSize = static_cast<DWORD>(size);
    return true;
}

// For a 1000-byte file, block 0 carries bytes 0 to 527 and block 1 the other 472 plus 56 zeros.
// The third call gets address 1056, sets progress to 1000 / 16 = 62 and returns false, with
// number, address and buffer still those of block 1.
bool CFpgaLoaderStateMachine::BuildNextBlock() {
    const WORD number = static_cast<WORD>(m_blockNumber + 1);
    const DWORD address = DWORD{number} * FPGA_BLOCK_DATA;
    CModel& model = *m_model;
    // Counted up to the end of the file, so the last block sent fills the range.
    model.ProgressPosition.Set(std::min(address, m_imageSize) / FPGA_PROGRESS_BLOCK);
    if (address >= m_imageSize) return false;
    m_blockNumber = number;
    m_blockAddress = address;
    const std::span<const std::uint8_t> data =
        m_file.GetBytes().subspan(address, std::min(FPGA_BLOCK_DATA, m_imageSize - address));
    m_block[0] = static_cast<std::uint8_t>(number);
    m_block[1] = static_cast<std::uint8_t>(number >> 8);
    const auto end = std::copy(data.begin(), data.end(), m_block.begin() + 2);
    // The buffer still holds the previous block, so a short last block must be padded before the
    // checksum is taken over it.
    std::fill(end, m_block.end() - 1, std::uint8_t{0});
    m_block[FPGA_BLOCK_SIZE - 1] = BlockChecksum(std::span<const std::uint8_t>(m_block).first(FPGA_BLOCK_SIZE - 1));
    return true;
}

// The address is set to the block number here and is no file offset. With 0xFF twice and zeros the
// sum is 0xFE modulo 256, so the checksum byte is 0x02.
void CFpgaLoaderStateMachine::BuildFinalBlock() {
    m_blockNumber = FPGA_LAST_BLOCK;
    m_blockAddress = FPGA_LAST_BLOCK;
    m_block.fill(0);
    m_block[0] = 0xFF;
    m_block[1] = 0xFF;
    m_block[FPGA_BLOCK_SIZE - 1] = BlockChecksum(std::span<const std::uint8_t>(m_block).first(FPGA_BLOCK_SIZE - 1));
}

void CFpgaLoaderStateMachine::SendBlock() { WriteBlock(m_block, FPGA_BLOCK_DELAY); }

DWORD CFpgaLoaderStateMachine::VerifyRevision(BOOL alwaysReport) {
    CModel& model = *m_model;
    const unsigned slot = ClampSlot(m_slot);
    const WORD unitRevision = model.FpgaRevisions.Get(slot);
    const WORD fileRevision = GetRevision(model.FpgaFirmwareFiles.Get(slot).path);
    const DWORD result = unitRevision == fileRevision ? 0 : J3_E_REVISION_VERIFY_FAILED;
    if (result != 0 || alwaysReport) {
        DisplayStatus(IDS_LOADED_REVISION, m_itemName, Format("%02u.%02u", fileRevision / 100u, fileRevision % 100u),
                      model.GetDeviceName(), Format("%02u.%02u", unitRevision / 100u, unitRevision % 100u));
    }
    return result;
}

ILoaderStateMachine* CreateFpgaLoaderMachine(CModel& model, int slot) {
    if (slot < 0 || slot > 4) return nullptr;
    return model.CreateTaskMachine([&] { return std::make_unique<CFpgaLoaderStateMachine>(model, slot); });
}
