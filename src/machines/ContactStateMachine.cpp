#include "machines/ContactStateMachine.h"

#include <algorithm>
#include <cstdint>

#include "model/ICaptureImageStateMachine.h"

CContactStateMachine::CContactStateMachine(CModel& model)
    : CStateMachine(this, model, kTimerId),
      m_closePort(this, "ClosePortState", &m_finalState),
      m_openPort(this, "OpenPortState", &m_establishContact),
      m_establishContact(this, "J3EstablishContactState", &m_checkFirmwareStatus),
      m_checkFirmwareStatus(this, "CheckFirmwareStatusState", &m_textTerminalOff, &m_finalState),
      m_textTerminalOff(this, "TextTerminalOffState", &m_queryRevision),
      m_queryRevision(this, "QueryRevisionState", &m_isSvgaSupported),
      m_isSvgaSupported(this, "IsSvgaSupportedState", &m_querySvgaRevision, &m_finalState),
      m_querySvgaRevision(this, "QuerySvgaRevisionState", &m_initializeLoop),
      m_initializeLoop(this, "InitializeLoopVariableState", &m_testLoop),
      m_queryFpgaRevision(this, "QueryFpgaRevisionState", &m_incrementLoop),
      m_incrementLoop(this, "IncrementLoopVariableState", &m_testLoop),
      m_testLoop(this, "TestLoopConditionState", &m_queryFpgaRevision, &m_finalState) {}

BOOL CContactStateMachine::ClosePort() {
    m_model->DeferContact(false);  // a port closed on purpose is not opened again behind the user
    Restart(&m_closePort);
    return TRUE;
}

namespace {

// What the contact waits for: a cancelled capture's rest of the picture, with how long it takes
// at the line's speed, or another task's end.
std::string WaitForLineText(const CModel& model) {
    const BitmapFile& image = model.CapturedImage.Get();
    const DWORD speed = model.m_port.GetSpeed();
    if (dynamic_cast<const ICaptureImageStateMachine*>(model.m_pTaskMachine.get()) != nullptr && image && speed != 0) {
        const auto size = static_cast<DWORD>(image->size());
        const DWORD left = size - std::min(model.m_capturedImageBytes, size);
        const auto seconds = static_cast<DWORD>((std::uint64_t{left} * 10 + speed - 1) / speed);
        return Format(IDS_CONTACT_AFTER_PICTURE, model.GetDeviceName(), seconds);
    }
    return Format(IDS_CONTACT_AFTER_TASK, model.GetDeviceName());
}

}  // namespace

BOOL CContactStateMachine::Connect() {
    CModel& model = *m_model;
    if (model.IsTaskRunning()) {
        // Polls now would go out into what the unit still sends, and a speed search would
        // garble the rest of it: the run begins when the task has ended.
        if (!model.IsContactDeferred()) DisplayStatus("%s", WaitForLineText(model));
        model.DeferContact();
        return TRUE;
    }
    Restart(&m_openPort);
    return TRUE;
}

// Enters the chain behind the contact and firmware checks, so m_firmwareStatus keeps its value
// from before.
BOOL CContactStateMachine::QueryRevisions() { return Start(&m_queryRevision); }

void CContactStateMachine::OnFinalState() {
    CModel& model = *m_model;
    if (Failed(m_result)) m_firmwareStatus = CModelBase::FIRMWARESTATUS{};
    const auto status = model.PortOpen.Get() ? m_firmwareStatus : CModelBase::FIRMWARESTATUS{};
    // Before the status fires, so that what follows it knows whether the unit's number is known.
    model.RecallUnitSerial(status);
    if (status != model.FirmwareStatus.Get()) model.FirmwareStatus.Set(status);
    if (model.Device.Get() != CModelBase::ULVANTERDEVICE{} && !model.IsExpectedDevice()) model.UnexpectedDevice.Fire();
}
