#include "serial/LowLatency.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace {

class CKernelSerialDriverInfo final : public ISerialDriverInfo {
public:
    DWORD Get(int fd, serial_struct& info) override {
        return ::ioctl(fd, TIOCGSERIAL, &info) == 0 ? 0 : static_cast<DWORD>(errno);
    }
    DWORD Set(int fd, const serial_struct& info) override {
        return ::ioctl(fd, TIOCSSERIAL, &info) == 0 ? 0 : static_cast<DWORD>(errno);
    }
};

}  // namespace

std::shared_ptr<ISerialDriverInfo> KernelSerialDriverInfo() { return std::make_shared<CKernelSerialDriverInfo>(); }

void CLowLatency::Begin(std::shared_ptr<ISerialDriverInfo> driver, int fd) {
    m_changedOn.reset();
    serial_struct info{};
    if (!driver || driver->Get(fd, info) != 0) return;
    if ((info.flags & ASYNC_LOW_LATENCY) != 0) return;  // already so: nothing to give back
    // The rest goes back as the driver gave it: a user may change this one flag without
    // privileges, and only while everything else stays as it is.
    info.flags |= ASYNC_LOW_LATENCY;
    if (driver->Set(fd, info) != 0) return;
    m_changedOn = std::move(driver);
}

void CLowLatency::End(int fd) {
    if (!m_changedOn) return;
    const std::shared_ptr<ISerialDriverInfo> driver = std::move(m_changedOn);
    serial_struct info{};
    // A device that has gone takes nothing back; there is nobody left to tell.
    if (driver->Get(fd, info) != 0) return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    driver->Set(fd, info);
}
