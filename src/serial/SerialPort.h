#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/Result.h"
#include "serial/SerialLink.h"

// The one serial port through which the program talks to the unit. Owned by the model; used
// on the GUI thread only. Operations return TRUE on success and leave the reason of a failure
// in GetLastError(). Received bytes are queued by the link's reader and announced with
// WM_SERIAL_EVENT posted to the port's window; Read never waits. The port shows nothing itself:
// its failures go, as results, to whoever reports them for the front end.
class CSerialPort {
public:
    // With no factory the port opens tty devices through termios and rfc2217:// names over TCP.
    explicit CSerialPort(ISerialLinkFactory* factory = nullptr);
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    void SetLinkFactory(ISerialLinkFactory* factory);                 // null: by the name again
    ISerialLinkFactory* GetLinkFactory() const { return m_factory; }  // null: by the name
    void SetNotify(LinkNotify notify);                                // told of what arrives, from the reader
    const std::string& GetPortName() const { return m_portName; }

    BOOL Open(const std::string& name);
    // After an Open refused as in use: who holds the port, in words, where that is known.
    const std::string& GetOpenRefusal() const { return m_openRefusal; }
    void Close();
    BOOL IsOpen() const { return m_link != nullptr; }
    BOOL Read(std::span<std::uint8_t> buffer, DWORD& bytesRead);
    BOOL Write(std::span<const std::uint8_t> data);
    BOOL WriteText(const std::string& utf8Text);
    BOOL PurgeReceive();
    BOOL CancelIo();
    BOOL SetSpeed(DWORD bitsPerSecond);
    DWORD GetSpeed() const { return m_speed; }
    BOOL StopReader(DWORD timeoutMs);
    // whatFailedId: the string that says what failed on the port (IDS_PORT_..._FAILED).
    void ReportError(UINT whatFailedId, DWORD code);
    // Told of each failure of the port that is not the device going away (the closed handler
    // tells that, and the job that ran on the port says it as the unit lost): a speed that
    // could not be set, a write the system refused, a device that opened and could not be set up.
    void SetFailureHandler(std::function<void(const CResult&)> handler) { m_onFailure = std::move(handler); }
    // The last such failure, what failed in words included; success before any.
    const CResult& GetLastFailure() const { return m_lastFailure; }
    // When the link's device has gone (the reader met a hang-up or an I/O error): closes the
    // port without a box and tells the closed handler. FALSE, nothing done, while the device is
    // there or the port is closed. What a serial event that nobody reads ends with.
    BOOL CloseIfDeviceGone();
    // Told, with the error, when the port closes itself because its device went away, so the
    // owner's view of the port follows.
    void SetClosedHandler(std::function<void(DWORD)> handler) { m_onClosed = std::move(handler); }

private:
    ISerialLinkFactory* m_factory;
    std::unique_ptr<ISerialLinkFactory> m_defaultFactory;
    std::unique_ptr<ISerialLink> m_link;
    DWORD m_speed = 38400;
    LinkNotify m_notify;
    std::string m_portName;
    std::string m_openRefusal;
    std::function<void(DWORD)> m_onClosed;
    std::function<void(const CResult&)> m_onFailure;
    CResult m_lastFailure;
};
