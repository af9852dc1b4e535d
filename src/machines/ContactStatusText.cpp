#include "machines/ContactStatusText.h"

#include "model/Format.h"
#include "model/StringTable.h"

std::string GetFirmwareStatusLine(CModel& model) {
    const DWORD speed = model.m_port.GetSpeed();
    switch (static_cast<int>(model.FirmwareStatus.m_value)) {
        case 2:
            return Format(IDS_WAITING_FOR_FIRMWARE, model.GetDeviceName(), speed);
        case 3:
            return Format(IDS_MCU_REVISION_STATUS, model.GetDeviceName(), FormatRevision(model.McuRevision.m_value),
                          speed);
        default:
            return model.PortOpen.m_value ? Format(IDS_NOT_RESPONDING, model.GetDeviceName())
                                          : LoadString(IDS_PORT_CLOSED);
    }
}

std::string GetDeviceModelName(CModelBase::ULVANTERDEVICE device) {
    switch (static_cast<int>(device)) {
        case 1:
            return "M3";
        case 2:
            return "MV3";
        case 3:
            return "R5";
        case 4:
            return "R6";
        case 6:
            return "J3";
        case 9:
            return "R4";
        case 12:
            return "JV3";
        case 14:
            return "MV2";
        default:
            return {};
    }
}
