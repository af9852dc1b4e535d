#include "model/Model.h"

BOOL CModelBase::GiveUnitSerial(WORD serial) {
    if (serial == SERIAL_NUMBER_UNKNOWN || !PortOpen.Get() || FirmwareStatus.Get() == FIRMWARE_UNKNOWN) return FALSE;
    m_givenSerial = GivenSerial{serial, Port.Get(), Device.Get()};
    SerialNumber.Set(serial);
    return TRUE;
}

void CModelBase::ExpectUnitSerial(WORD serial) {
    if (serial == SERIAL_NUMBER_UNKNOWN) {
        ForgetUnitSerial();
        return;
    }
    m_givenSerial = GivenSerial{serial, Port.Get(), NO_DEVICE};
}

void CModelBase::ForgetUnitSerial() {
    m_givenSerial.reset();
    if (SerialNumber.Get() != SERIAL_NUMBER_UNKNOWN) SerialNumber.Set(SERIAL_NUMBER_UNKNOWN);
}

void CModelBase::RecallUnitSerial(FIRMWARESTATUS status) {
    if (!m_givenSerial) return;
    GivenSerial& given = *m_givenSerial;
    // Two units of one kind answer alike: while the same device answers on the same port, run
    // after run, it is taken to be the same unit.
    const bool answered = status != FIRMWARE_UNKNOWN && PortOpen.Get() && Port.Get() == given.port;
    const bool sameDevice = given.device == NO_DEVICE ? IsExpectedDevice() != FALSE : Device.Get() == given.device;
    if (!answered || !sameDevice) {
        ForgetUnitSerial();
        return;
    }
    given.device = Device.Get();
    if (SerialNumber.Get() != given.serial) SerialNumber.Set(given.serial);
}
