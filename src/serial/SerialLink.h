#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/Types.h"

// The message the port's owner posts to its window for each notice of the link.
constexpr UINT WM_SERIAL_EVENT = WM_APP + 16;
constexpr WPARAM EV_RXCHAR = 0x0001;

// Told, from the link's reader thread, whenever received bytes were queued or the device went
// away. It only hands the news on (posts it to the owner's loop); it never reads the link.
using LinkNotify = std::function<void()>;

// One open connection to a serial device: the termios link on a tty device, the RFC 2217 link
// to a serial device server, or an in-process link to the simulated unit. Every call is made
// on the GUI thread; results are 0 or an errno value. A link whose device has gone answers EIO (or ENXIO/ENODEV).
class ISerialLink {
public:
    virtual ~ISerialLink() = default;

    // Takes what has arrived, up to buffer.size() bytes, without waiting; 0 bytes when none.
    virtual DWORD Read(std::span<std::uint8_t> buffer, size_t& bytesRead) = 0;
    // Writes every byte or fails.
    virtual DWORD Write(std::span<const std::uint8_t> data) = 0;
    // Drops everything received and not yet read.
    virtual DWORD PurgeReceive() = 0;
    virtual DWORD CancelIo() = 0;
    // Caller has checked the speed is one of 4800, 9600, 19200, 38400.
    virtual DWORD SetSpeed(DWORD bitsPerSecond) = 0;
    virtual DWORD GetSpeed() const = 0;
    // Who is told of what arrives (from the reader thread); empty: nobody.
    virtual void SetNotify(LinkNotify notify) = 0;
    // Ends the background reader, if the link has one. TRUE when it ended within timeoutMs
    // (or there was none); the link stays usable for writes.
    virtual bool StopReader(DWORD timeoutMs) = 0;
    virtual bool HasReader() const = 0;
    // The error that ended the link because its device went away (EIO, ENXIO, ENODEV), or 0
    // while the device is there. Any thread may ask; the answer never goes back to 0.
    virtual DWORD GetDeviceGoneError() const { return 0; }
};

// Opens links by port name. Unless given another, the port uses the factory that chooses the
// termios or the RFC 2217 link by the name.
class ISerialLinkFactory {
public:
    virtual ~ISerialLinkFactory() = default;
    // On failure returns null with error set (EACCES/EPERM not permitted, EBUSY in use,
    // ENOENT no such device, ...).
    virtual std::unique_ptr<ISerialLink> Open(const std::string& name, LinkNotify notify, DWORD& error) = 0;
    // After a failed Open: the string that says which step of setting up a device that did
    // open failed (IDS_PORT_..._FAILED), or 0 when the device itself could not be opened.
    virtual UINT GetFailedStep() const { return 0; }
    // After an Open refused with EBUSY: who holds the port, in words ("/dev/ttyUSB0 is in use by
    // minicom (process 4711). ..."), where the factory could tell; empty otherwise.
    virtual std::string GetRefusal() const { return {}; }
};
