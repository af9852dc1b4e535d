/*
 * Loads the SVGA firmware as a chain of states, from the passthru command through erase and
 * download to the blocks, the unit reset and the revision queries. Start loads the image and sets
 * the address; BuildNextBlock then cuts the used part of the image into blocks in one shared
 * buffer, which SendBlock writes. BuildFinalBlock overwrites that buffer, so it must wait until
 * the last data block is done with.
 */
#include "machines/SvgaLoaderStateMachine.h"

#include "text/Checksum.h"
#include "text/ErrorText.h"
#include "text/Messages.h"

CSvgaLoaderStateMachine::CSvgaLoaderStateMachine(CModel& model)
    : CLoaderMachine(this, model, kTimerId, LoadString(IDS_SVGA_ITEM)),
      m_enterSvgaLoad(this, "CEnterSvgaLoadState", &m_sendSync),
      m_sendSync(this, "SendSvgaSyncState", &m_sendUnlock),
      m_sendUnlock(this, "CSendSvgaUnlockState", &m_sendErase),
      m_sendErase(this, "SendSvgaEraseState", &m_sendDownload),
      m_sendDownload(this, "SendSvgaDownloadState", &m_sendFirmware),
      m_sendFirmware(this, "SendSvgaFirmwareState", &m_sendFinalPacket, SVGA_FILL_DELAY, SVGA_FILL_LIMIT),
      m_sendFinalPacket(this, "SendSvgaFinalPacketState", &m_exitPassthru, SVGA_BLOCK_DELAY),
      m_exitPassthru(this, "ExitSvgaPassthruState", &m_sendReset),
      m_sendReset(this, "CSendJ3ResetState", &m_determineSpeed),
      m_determineSpeed(this, "DetermineSpeedState", &m_querySvgaRevision),
      m_querySvgaRevision(this, "QuerySvgaRevisionState", &m_initializeLoop),
      m_initializeLoop(this, "InitializeLoopVariableState", &m_testLoop),
      m_queryFpgaRevision(this, "QueryFpgaRevisionState", &m_incrementLoop),
      m_testLoop(this, "TestLoopConditionState", &m_queryFpgaRevision, &m_finalState),
      m_incrementLoop(this, "IncrementLoopVariableState", &m_testLoop) {}

BOOL CSvgaLoaderStateMachine::Start(HWND dialog) {
    if (!BeginRun(dialog)) return FALSE;
    CModel& model = *m_model;
    if (!m_image.Load(model.SvgaFirmwareFile.Get().path, SVGA_IMAGE_LOW, SVGA_IMAGE_HIGH, IMAGE_BLOCK_SIZE,
                      SVGA_IMAGE_FILL)) {
        const DWORD error = GetLastError();
        m_result = CResult::FromOperation(error != 0 ? error : ERROR_INVALID_DATA, model.SvgaFirmwareFile.Get().path);
        DisplayStatus(IDS_LINE_ERROR, m_image.GetLineNumber(), m_result.Code(), GetErrorText(m_result.Code()));
        return EndBeforeStart();
    }
    // The total covers the used part only, the same length at which BuildNextBlock stops.
    ResetProgress(UsedLength() / SVGA_PROGRESS_UNIT);
    m_loadAddress = SVGA_IMAGE_LOW;
    return CStateHost::Start(&m_enterSvgaLoad);
}

DWORD CSvgaLoaderStateMachine::UsedLength() { return static_cast<DWORD>(m_image.GetUsedEnd() - m_image.GetBuffer()); }

bool CSvgaLoaderStateMachine::BuildNextBlock() {
    CModel& model = *m_model;
    SetLastError(0);
    // Set before the end check, so the last call, which builds nothing, still counts the block
    // before it.
    model.ProgressPosition.Set((m_loadAddress - SVGA_IMAGE_LOW) / SVGA_PROGRESS_UNIT);
    // Nothing past the used end goes out: the erased flash holds the fill already.
    if (m_loadAddress >= SVGA_IMAGE_LOW + UsedLength()) return false;
    // With 1000 used bytes, blocks start at offsets 0 and 512; the second takes its last 24 bytes
    // from past the used end, and offset 1024 stops the next call.
    const std::uint8_t* data = m_image.GetPointer(m_loadAddress);
    if (data == nullptr) return false;
    // The reverse of the MCU packet's byte order: 0x00012200 goes out as 00 22 01 00.
    for (int b = 0; b < 4; ++b) m_block[b] = static_cast<std::uint8_t>(m_loadAddress >> (8 * b));
    std::copy_n(data, SVGA_BLOCK_DATA, m_block.begin() + 4);
    m_block[SVGA_BLOCK_SIZE - 1] = BlockChecksum(std::span<const std::uint8_t>(m_block).first(SVGA_BLOCK_SIZE - 1));
    // Moves on before the block is sent, so a repeat must write the buffer again; building anew
    // would skip a block.
    m_loadAddress += SVGA_BLOCK_DATA;
    return true;
}

void CSvgaLoaderStateMachine::BuildFinalBlock() {
    std::fill(m_block.begin(), m_block.end(), 0xFF);
    m_block[3] = 0x8F;
    // Comes last because it covers the bytes set above: 515 times 0xFF plus 0x8F leaves 0x8C
    // modulo 256, so the checksum is 0x74.
    m_block[SVGA_BLOCK_SIZE - 1] = BlockChecksum(std::span<const std::uint8_t>(m_block).first(SVGA_BLOCK_SIZE - 1));
}

void CSvgaLoaderStateMachine::SendBlock() { WriteBlock(m_block, SVGA_BLOCK_DELAY); }

DWORD CSvgaLoaderStateMachine::VerifyRevision(BOOL alwaysReport) {
    CModel& model = *m_model;
    // Comes from the model's file entry, whereas the MCU loader derives it from the image's file
    // name.
    const WORD fileRevision = model.SvgaFirmwareFile.Get().revision;
    const WORD unitRevision = model.SvgaRevision.Get();
    return CompareRevisions(fileRevision, unitRevision, alwaysReport);
}

ILoaderStateMachine* CreateSvgaLoaderMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CSvgaLoaderStateMachine>(model); });
}
