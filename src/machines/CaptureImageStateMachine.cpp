#include "machines/CaptureImageStateMachine.h"

#include <new>

#include "engine/TraceText.h"

CCaptureImageStateMachine::CCaptureImageStateMachine(CModel& model)
    : CStateMachine(this, model, kTimerId),
      m_readFileHeader(this, "ReadBitmapFileHeaderState", &m_readHeader),
      m_readHeader(this, "ReadBitmapHeaderState", &m_readPixels),
      m_readPixels(this, "ReadBitmapPixelsState", &m_queryTransceiverInfo),
      m_queryTransceiverInfo(this, "CQueryTransceiverInfoState", &m_finalState) {}

BOOL CCaptureImageStateMachine::Start() { return CStateHost::Start(&m_readFileHeader); }

BOOL CCaptureImageStateMachine::Cancel() { return CancelRun(); }

void CCaptureImageStateMachine::EndReading(DWORD code) {
    if (m_result.IsCancel())
        m_currentState->Finish();
    else
        m_currentState->Fail(code);
}

void CCaptureImageStateMachine::SetReceiveBuffer(std::uint8_t* buffer, DWORD size, DWORD alreadyReceived) {
    m_receiveBuffer = buffer;
    m_receiveSize = buffer != nullptr ? size : 0;
    m_receiveEnd = buffer + (alreadyReceived < m_receiveSize ? alreadyReceived : m_receiveSize);
}

bool CCaptureImageStateMachine::IsReadingBitmap() const {
    return m_currentState == &m_readFileHeader || m_currentState == &m_readHeader || m_currentState == &m_readPixels;
}

LRESULT CCaptureImageStateMachine::OnSerialEvent(UINT, WPARAM, LPARAM, BOOL& handled) {
    handled = TRUE;
    if (m_currentState == &m_queryTransceiverInfo) return ReceiveSerialEvent();
    const std::weak_ptr<const char> alive = m_alive;
    // Reads on while a read filled the room it had: once the staged file header is accepted,
    // the bytes after it may already wait in the port, and no further event would announce
    // them if the unit has sent its last. A read that took less emptied the port, and one more
    // would only find nothing (bytes that come later bring their own event).
    while (IsReadingBitmap() && m_receiveBuffer != nullptr) {
        const DWORD room = m_receiveSize - Received();
        if (room == 0) break;
        DWORD got = 0;
        if (!m_model->m_port.Read(std::span<std::uint8_t>(m_receiveEnd, room), got) || got == 0) break;
        if (got > room) got = room;
        const bool filled = got == room;
        if (m_model->Trace.Get() != 0)
            Trace("%s Response \"%s\" %3u ms", m_currentState->m_name,
                  HexBytes(std::span<const std::uint8_t>(m_receiveEnd, got)), GetTickCount() - m_sendTime);
        m_receiveEnd += got;
        if (m_image && m_receiveBuffer == m_image->data()) m_model->m_capturedImageBytes = Received();
        m_currentState->OnResponse();
        if (alive.expired()) return 0;  // the owner released the machine on what it heard
        if (!filled) break;
    }
    return 0;
}

bool CCaptureImageStateMachine::AcceptFileHeader() {
    const BitmapFileHeader header = ReadBitmapFileHeader(m_fileHeader);
    if (!IsAcceptableFileHeader(header)) {
        m_currentState->Fail(J3_E_BITMAP_INCOMPLETE);
        return false;
    }
    // The old picture goes first, so its memory is free for the new one.
    m_image.reset();
    m_model->m_capturedImageBytes = 0;
    if (!Publish(m_model->CapturedImage, BitmapFile{})) return false;
    try {
        m_image = std::make_shared<std::vector<std::uint8_t>>(header.bfSize);  // zeroed
    } catch (const std::bad_alloc&) {
        m_currentState->Fail(J3_E_BITMAP_INCOMPLETE);
        return false;
    }
    std::copy(m_fileHeader.begin(), m_fileHeader.end(), m_image->begin());
    m_header = header;
    SetReceiveBuffer(m_image->data(), header.bfSize, kBitmapFileHeaderSize);
    m_model->m_capturedImageBytes = kBitmapFileHeaderSize;
    return Publish(m_model->CapturedImage, BitmapFile(m_image));
}

bool CCaptureImageStateMachine::AcceptInfoHeader() {
    if (m_image && ReadBitmapLayout(*m_image)) return true;
    // Nobody may draw from headers that do not fit their block.
    SetReceiveBuffer(nullptr, 0, 0);
    m_image.reset();
    m_model->m_capturedImageBytes = 0;
    if (!Publish(m_model->CapturedImage, BitmapFile{})) return false;
    m_currentState->Fail(J3_E_BITMAP_INCOMPLETE);
    return false;
}

ICaptureImageStateMachine* CreateCaptureImageMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CCaptureImageStateMachine>(model); });
}
