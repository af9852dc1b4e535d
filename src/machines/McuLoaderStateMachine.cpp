/*
 * Loads firmware into the MCU as a chain of states. Start reads and checks the image before any
 * state runs, then enters the contact state; contact is made again after a running unit has been
 * switched to its boot loader. Image, load address and packet buffer live in the machine, where
 * the states share them. OnFinalState ends the run by publishing the firmware status and the
 * result.
 */
#include "machines/McuLoaderStateMachine.h"

#include "model/RevisionedFileName.h"
#include "text/Messages.h"

// Successors are passed as addresses of members that may not be constructed yet, so a state's
// constructor may store the pointer but must not use it.
CMcuLoaderStateMachine::CMcuLoaderStateMachine(CModel& model)
    : CLoaderMachine(this, model, kTimerId, LoadString(IDS_MCU_ITEM)),
      m_establishContact(this, "J3EstablishContactState", &m_verifyExpectedDevice),
      m_verifyExpectedDevice(this, "VerifyExpectedDeviceState", &m_checkFirmwareStatus),
      m_checkFirmwareStatus(this, "CheckFirmwareStatusState", &m_enterBootLoader, &m_beginDownload),
      m_enterBootLoader(this, "LoadEnterBootLoaderState", &m_establishContact),
      m_beginDownload(this, "LoadBeginDownloadState", &m_loadFirmwareInitial),
      m_loadFirmwareInitial(this, "LoadFirmwareInitialState", &m_loadFirmwareLast, &m_resyncInitial),
      m_resyncInitial(this, "CLoadResyncInitialState", &m_loadFirmwareInitial),
      m_loadFirmwareLast(this, "LoadFirmwareLastState", &m_waitReset, &m_resyncLast),
      m_resyncLast(this, "CLoadResyncLastState", &m_loadFirmwareLast),
      m_waitReset(this, "LoadWaitResetState", &m_determineSpeed),
      m_determineSpeed(this, "DetermineSpeedState", &m_queryRevision),
      m_queryRevision(this, "QueryRevisionState", &m_isSvgaSupported),
      m_isSvgaSupported(this, "IsSvgaSupportedState", &m_querySvgaRevision, &m_finalState),
      m_querySvgaRevision(this, "QuerySvgaRevisionState", &m_initializeLoop),
      m_initializeLoop(this, "InitializeLoopVariableState", &m_testLoop),
      m_queryFpgaRevision(this, "QueryFpgaRevisionState", &m_incrementLoop),
      m_testLoop(this, "TestLoopConditionState", &m_queryFpgaRevision, &m_finalState),
      m_incrementLoop(this, "IncrementLoopVariableState", &m_testLoop) {}

BOOL CMcuLoaderStateMachine::Start(HWND dialog) {
    if (!BeginRun(dialog)) return FALSE;
    if (!PrepareImage()) return EndBeforeStart();
    // Counted in the same 16-byte unit as the position the packet state reports, so each 128-byte
    // packet moves progress by 8.
    ResetProgress(m_image.GetDataLength() / MCU_PROGRESS_BLOCK);
    m_loadAddress = MCU_IMAGE_LOW;
    return CStateHost::Start(&m_establishContact);
}

bool CMcuLoaderStateMachine::PrepareImage() {
    if (!m_image.Load(m_model->McuFirmwareFile.Get().path, MCU_IMAGE_LOW, MCU_IMAGE_HIGH, IMAGE_BLOCK_SIZE,
                      MCU_IMAGE_FILL)) {
        // Read before another call can overwrite it; 0 is replaced so that a failed load still
        // leaves an error code.
        const DWORD error = GetLastError();
        m_result = CResult::FromOperation(error != 0 ? error : ERROR_INVALID_DATA, m_model->McuFirmwareFile.Get().path);
        DisplayStatus(IDS_LINE_ERROR, m_image.GetLineNumber(), m_result.Code(), GetErrorText(m_result.Code()));
        return false;
    }
    // Least significant byte first: bytes 78 56 34 12 give 0x12345678. The address must have four
    // bytes inside the image window, since the pointer is used as it comes.
    auto wordAt = [this](DWORD address) {
        const std::uint8_t* p = m_image.GetPointer(address);
        return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
               static_cast<DWORD>(p[3]) << 24;
    };
    // Taken before Reconcile, because a 0 here decides below whether the word is read again and
    // shown as computed.
    const DWORD fileWord = wordAt(MCU_IMAGE_LOW);
    DisplayStatus(IDS_FILE_RECONCILIATION, m_itemName, fileWord);
    const DWORD reconciled = m_image.Reconcile(MCU_IMAGE_LOW);
    m_result = reconciled == 0 ? CResult::Ok() : CResult::Program(reconciled, m_model->McuFirmwareFile.Get().path);
    switch (reconciled) {
        case 0:
            if (fileWord == 0) DisplayStatus(IDS_COMPUTED_RECONCILIATION, m_itemName, wordAt(MCU_IMAGE_LOW));
            return true;
        case J3_W_ZERO_RECONCILIATION:
            DisplayStatus(IDS_ZERO_RECONCILIATION);
            // This code does not stop the load. The result goes back to Ok because the packet
            // states refuse to send while it holds a failure.
            m_result = CResult::Ok();
            return true;
        case J3_E_HEX_SUM_NOT_ZERO:
            DisplayStatus(IDS_SUM_NOT_ZERO, m_image.Sum());
            return false;
        default:
            return false;
    }
}

DWORD CMcuLoaderStateMachine::VerifyRevision(BOOL alwaysReport) {
    CModel& model = *m_model;
    const WORD fileRevision = GetRevision(GetFileName());
    const WORD unitRevision = model.McuRevision.Get();
    return CompareRevisions(fileRevision, unitRevision, alwaysReport);
}

void CMcuLoaderStateMachine::OnFinalState() {
    CModel& model = *m_model;
    // A unit left after a failed load runs no firmware that can be trusted; a unit of another
    // kind was not touched.
    if (Failed(m_result) && m_result.Code() != J3_E_UNEXPECTED_DEVICE) m_firmwareStatus = CModelBase::FIRMWARE_UNKNOWN;
    // Set before the end is announced, so that the status is already final by then; a closed port
    // overrides whatever the run found.
    model.FirmwareStatus.Set(model.PortOpen.Get() ? m_firmwareStatus : CModelBase::FIRMWARE_UNKNOWN);
    model.AnnounceMachineEnd(m_result);
}

ILoaderStateMachine* CreateMcuLoaderMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CMcuLoaderStateMachine>(model); });
}
