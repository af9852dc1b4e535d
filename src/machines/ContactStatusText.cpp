/*
 * Picks one status text from the model's firmware status. Only when that is neither boot loader
 * nor running does the port decide: open means the named device does not respond, closed gives the
 * port text.
 */
#include "machines/ContactStatusText.h"

#include "model/Format.h"
#include "model/StringTable.h"

std::string GetFirmwareStatusLine(CModel& model) {
    const DWORD speed = model.m_port.GetSpeed();
    switch (model.FirmwareStatus.m_value) {
        case CModelBase::FIRMWARE_BOOT_LOADER:
            return Format(IDS_WAITING_FOR_FIRMWARE, model.GetDeviceName(), speed);
        case CModelBase::FIRMWARE_RUNNING:
            return Format(IDS_MCU_REVISION_STATUS, model.GetDeviceName(), FormatRevision(model.McuRevision.m_value),
                          speed);
        default:
            return model.PortOpen.m_value ? Format(IDS_NOT_RESPONDING, model.GetDeviceName())
                                          : LoadString(IDS_PORT_CLOSED);
    }
}
