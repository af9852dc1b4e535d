#include "serial/SerialPort.h"

#include <cerrno>

#include "platform/LastError.h"
#include "platform/Window.h"  // the loop's Sleep, virtual in tests
#include "serial/LineSpeed.h"
#include "serial/PortLinkFactory.h"
#include "serial/TermiosLink.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kPortNameMissing = 0xE200000F;
// Every speed change, and the line set-up at open, is followed by this pause so the line
// settles before the next byte goes out.
constexpr DWORD kSettleMs = 50;

}  // namespace

CSerialPort::CSerialPort(ISerialLinkFactory* factory) : m_factory(factory) {}

CSerialPort::~CSerialPort() { Close(); }

void CSerialPort::SetLinkFactory(ISerialLinkFactory* factory) { m_factory = factory; }

void CSerialPort::SetNotify(LinkNotify notify) {
    m_notify = std::move(notify);
    if (m_link) m_link->SetNotify(m_notify);
}

BOOL CSerialPort::Open(const std::string& name) {
    if (IsOpen()) return TRUE;
    m_portName = name;
    m_openRefusal.clear();
    if (name.empty()) {
        SetLastError(kPortNameMissing);
        return FALSE;
    }
    ISerialLinkFactory* factory = m_factory;
    if (factory == nullptr) {
        if (!m_defaultFactory) m_defaultFactory = std::make_unique<CPortLinkFactory>();
        factory = m_defaultFactory.get();
    }
    // Failures to open the device are reported by the caller, which knows how to word them;
    // the errno tells it "not permitted" from "in use".
    DWORD error = 0;
    std::unique_ptr<ISerialLink> link = factory->Open(name, m_notify, error);
    if (!link) {
        if (error == 0) error = EIO;
        m_openRefusal = factory->GetRefusal();
        // Setting up a device that opened is reported like every other port error.
        if (const UINT step = factory->GetFailedStep()) ReportError(step, error);
        SetLastError(error);
        return FALSE;
    }
    m_link = std::move(link);
    m_speed = m_link->GetSpeed();
    Sleep(kSettleMs);
    SetLastError(0);
    return TRUE;
}

void CSerialPort::Close() {
    if (!m_link) return;
    m_link->StopReader(0xFFFFFFFF);
    m_link.reset();
}

BOOL CSerialPort::Read(std::span<std::uint8_t> buffer, DWORD& bytesRead) {
    bytesRead = 0;
    if (!m_link) {
        SetLastError(EBADF);
        return FALSE;
    }
    size_t got = 0;
    const DWORD error = m_link->Read(buffer, got);
    bytesRead = static_cast<DWORD>(got);
    if (error != 0) {
        ReportError(IDS_PORT_READ_FAILED, error);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CSerialPort::Write(std::span<const std::uint8_t> data) {
    if (!m_link) {
        SetLastError(EBADF);
        return FALSE;
    }
    const DWORD error = m_link->Write(data);
    if (error != 0) {
        ReportError(IDS_PORT_WRITE_FAILED, error);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CSerialPort::WriteText(const std::string& utf8Text) {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(utf8Text.data()), utf8Text.size()));
}

BOOL CSerialPort::PurgeReceive() {
    if (!m_link) {
        SetLastError(EBADF);
        return FALSE;
    }
    const DWORD error = m_link->PurgeReceive();
    if (error != 0) {
        ReportError(IDS_PORT_PURGE_FAILED, error);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CSerialPort::CancelIo() {
    if (!m_link) {
        SetLastError(EBADF);
        return FALSE;
    }
    const DWORD error = m_link->CancelIo();
    if (error != 0) {
        ReportError(IDS_PORT_CANCEL_FAILED, error);
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

BOOL CSerialPort::SetSpeed(DWORD bitsPerSecond) {
    if (!IsUnitSpeed(bitsPerSecond)) {
        SetLastError(EINVAL);
        return FALSE;
    }
    if (!m_link) {
        SetLastError(EBADF);
        return FALSE;
    }
    if (bitsPerSecond == m_speed) return TRUE;
    Sleep(kSettleMs);
    const DWORD error = m_link->SetSpeed(bitsPerSecond);
    if (error != 0) {
        // The link keeps its old speed when the change fails, and so does m_speed.
        ReportError(IDS_PORT_SET_SETTINGS_FAILED, error);
        SetLastError(error);
        return FALSE;
    }
    m_speed = bitsPerSecond;
    Sleep(kSettleMs);
    return TRUE;
}

BOOL CSerialPort::StopReader(DWORD timeoutMs) {
    if (!m_link || !m_link->HasReader()) return TRUE;
    return m_link->StopReader(timeoutMs) ? TRUE : FALSE;
}

BOOL CSerialPort::CloseIfDeviceGone() {
    if (!m_link) return FALSE;
    const DWORD gone = m_link->GetDeviceGoneError();
    if (gone == 0) return FALSE;
    Close();
    if (m_onClosed) m_onClosed(gone);
    return TRUE;
}

void CSerialPort::ReportError(UINT whatFailedId, DWORD code) {
    // A device that went away cannot come back on this descriptor: close so the next contact
    // attempt opens it afresh. Closed before the box, whose own loop keeps delivering timers:
    // a machine retrying meanwhile finds the port closed instead of reporting again.
    if (m_link && (IsDeviceGoneError(code) || code == EBADF)) {
        Close();
        if (m_onClosed) m_onClosed(code);
        // The loss is told once, by whoever ran on the port, as the unit or its cable lost: a
        // box with the system's word for it would be a second, different account.
        if (code != EBADF) return;
    }
    m_lastFailure = CResult::FromOperation(code, m_portName);
    m_lastFailure.operation = whatFailedId;
    if (m_onFailure) m_onFailure(m_lastFailure);
}
