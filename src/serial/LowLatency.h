#pragma once
#include <linux/serial.h>

#include <memory>

#include "platform/Types.h"

// The driver's serial settings (TIOCGSERIAL, TIOCSSERIAL). A seam: a pty has no such settings,
// so tests put a fake here to see what a USB adapter's driver would be asked.
class ISerialDriverInfo {
public:
    virtual ~ISerialDriverInfo() = default;
    // 0 or the errno (ENOTTY or EINVAL where the driver has no such settings).
    virtual DWORD Get(int fd, serial_struct& info) = 0;
    virtual DWORD Set(int fd, const serial_struct& info) = 0;
};

// The kernel's own, through ioctl.
std::shared_ptr<ISerialDriverInfo> KernelSerialDriverInfo();

// A USB serial adapter holds what the unit sends until its buffer fills or its latency timer
// runs out (16 ms on FTDI chips), and every packet of a load waits for a one-byte answer. With
// ASYNC_LOW_LATENCY such drivers pass each byte on at once (ftdi_sio sets its timer to 1 ms).
// Only the flag is touched, and given back only when this changed it.
class CLowLatency {
public:
    // Asks for low latency; quietly nothing where the driver has no such setting or refuses it.
    void Begin(std::shared_ptr<ISerialDriverInfo> driver, int fd);
    // Gives back what Begin changed; nothing when it changed nothing.
    void End(int fd);

private:
    std::shared_ptr<ISerialDriverInfo> m_changedOn;  // set while a change is to be given back
};
