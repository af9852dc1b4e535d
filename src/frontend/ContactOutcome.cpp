#include "frontend/ContactOutcome.h"

#include <cctype>

#include "platform/MessageLoop.h"
#include "serial/NetworkPortName.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

// "The serial server 127.0.0.1:4001 closed the connection", "The unit or its cable was lost on ...".
std::string PortLossLine(const std::string& port) {
    if (!IsNetworkPortName(port)) return Format(IDS_PORT_WENT_AWAY, port);
    std::string line = DescribePortLoss(port);
    if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    return line;
}

}  // namespace

std::string GetFirmwareStatusLine(const CModel& model) {
    const DWORD speed = model.PortSpeed.GetValue();
    switch (model.FirmwareStatus.Get()) {
        case CModelBase::FIRMWARE_BOOT_LOADER:
            return Format(IDS_WAITING_FOR_FIRMWARE, model.GetDeviceName(), speed);
        case CModelBase::FIRMWARE_RUNNING:
            return Format(IDS_MCU_REVISION_STATUS, model.GetDeviceName(), FormatRevision(model.McuRevision.Get()),
                          speed);
        default:
            if (model.PortOpen.Get()) return Format(IDS_NOT_RESPONDING, model.GetDeviceName());
            if (model.GetPortGoneError() != 0) return PortLossLine(model.m_port.GetPortName());
            return LoadString(IDS_PORT_CLOSED);
    }
}

ContactReport JudgeContact(const CModel& model, bool finished) {
    ContactReport report;
    report.device = GetDeviceModelName(model.Device.Get());
    if (model.m_pContactMachine) report.result = model.m_pContactMachine->GetResult();
    if (!finished) {
        report.outcome = report.device.empty() ? ContactOutcome::NoAnswer : ContactOutcome::Incomplete;
    } else if (Failed(report.result)) {
        // A port that went away during the run had opened.
        report.outcome =
            model.PortOpen.Get() || model.GetPortGoneError() != 0 ? ContactOutcome::Failed : ContactOutcome::OpenFailed;
    } else if (model.Device.Get() == CModelBase::NO_DEVICE) {
        report.outcome = ContactOutcome::UnknownIdentity;
    } else if (!model.IsExpectedDevice()) {
        report.outcome = ContactOutcome::UnexpectedDevice;
    } else {
        report.outcome = ContactOutcome::Ready;
    }
    return report;
}

ContactReport RunContact(CModel& model, DWORD timeoutMs) {
    IContactStateMachine* contact = model.m_pContactMachine.get();
    if (contact == nullptr) return JudgeContact(model, true);
    contact->Connect();
    return AwaitContact(model, timeoutMs);
}

ContactReport AwaitContact(CModel& model, DWORD timeoutMs) {
    IContactStateMachine* contact = model.m_pContactMachine.get();
    if (contact == nullptr) return JudgeContact(model, true);
    IMessageLoop* loop = GetMessageLoop();
    const bool finished = loop != nullptr && loop->RunUntil([&] { return contact->IsFinished() != FALSE; }, timeoutMs);
    ContactReport report = JudgeContact(model, finished);
    if (!finished) contact->ClosePort();
    return report;
}
