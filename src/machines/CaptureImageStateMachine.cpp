#include "machines/CaptureImageStateMachine.h"

#include <new>

#include "engine/TraceText.h"

namespace {

DWORD ReadLe(std::span<const std::uint8_t> bytes, size_t at, size_t count) {
    DWORD value = 0;
    for (size_t i = 0; i < count; ++i) value |= DWORD{bytes[at + i]} << (8 * i);
    return value;
}

constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitFields = 3;

}  // namespace

BitmapFileHeader ReadBitmapFileHeader(std::span<const std::uint8_t, kBitmapFileHeaderSize> bytes) {
    BitmapFileHeader header;
    header.bfType = static_cast<WORD>(ReadLe(bytes, 0, 2));
    header.bfSize = ReadLe(bytes, 2, 4);
    header.bfReserved1 = static_cast<WORD>(ReadLe(bytes, 6, 2));
    header.bfReserved2 = static_cast<WORD>(ReadLe(bytes, 8, 2));
    header.bfOffBits = ReadLe(bytes, 10, 4);
    return header;
}

bool IsAcceptableFileHeader(const BitmapFileHeader& header) {
    constexpr DWORD kHeaders = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
    return header.bfType == 0x4D42 && header.bfSize >= kHeaders && header.bfSize <= kMaxCapturedBitmapSize &&
           header.bfOffBits >= kHeaders && header.bfOffBits < header.bfSize;
}

std::optional<BitmapLayout> ReadBitmapLayout(std::span<const std::uint8_t> file) {
    if (file.size() < kBitmapFileHeaderSize + kBitmapInfoHeaderSize) return std::nullopt;
    const BitmapFileHeader header = ReadBitmapFileHeader(file.first<kBitmapFileHeaderSize>());
    if (!IsAcceptableFileHeader(header) || header.bfSize != file.size()) return std::nullopt;

    const std::span<const std::uint8_t> info = file.subspan(kBitmapFileHeaderSize);
    BitmapLayout layout;
    layout.infoSize = ReadLe(info, 0, 4);
    const std::int32_t width = static_cast<std::int32_t>(ReadLe(info, 4, 4));
    const std::int32_t height = static_cast<std::int32_t>(ReadLe(info, 8, 4));
    const WORD planes = static_cast<WORD>(ReadLe(info, 12, 2));
    layout.bitCount = static_cast<WORD>(ReadLe(info, 14, 2));
    layout.compression = ReadLe(info, 16, 4);
    const DWORD coloursUsed = ReadLe(info, 32, 4);

    // 64-bit arithmetic throughout: every field may hold anything.
    const std::uint64_t pixelOffset = header.bfOffBits;
    if (layout.infoSize < kBitmapInfoHeaderSize || kBitmapFileHeaderSize + std::uint64_t{layout.infoSize} > pixelOffset)
        return std::nullopt;
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1) return std::nullopt;
    const WORD bits = layout.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
    if (layout.compression != kBiRgb && !(layout.compression == kBiBitFields && (bits == 16 || bits == 32)))
        return std::nullopt;

    const std::uint64_t paletteLimit = bits <= 8 ? (std::uint64_t{1} << bits) : 256;
    if (coloursUsed > paletteLimit) return std::nullopt;
    layout.colours = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? static_cast<DWORD>(paletteLimit) : 0);
    // An info header of 40 bytes keeps its three bit-field masks after it.
    const std::uint64_t masks = layout.compression == kBiBitFields && layout.infoSize == kBitmapInfoHeaderSize ? 12 : 0;
    if (kBitmapFileHeaderSize + std::uint64_t{layout.infoSize} + masks + 4 * std::uint64_t{layout.colours} >
        pixelOffset)
        return std::nullopt;

    const std::uint64_t stride = (std::uint64_t{static_cast<DWORD>(width)} * bits + 31) / 32 * 4;
    const std::uint64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    const std::uint64_t pixelBytes = header.bfSize - pixelOffset;
    if (stride > pixelBytes || rows > pixelBytes / stride) return std::nullopt;

    layout.width = static_cast<DWORD>(width);
    layout.height = static_cast<DWORD>(rows);
    layout.bottomUp = height > 0;
    layout.stride = static_cast<DWORD>(stride);
    layout.pixelOffset = header.bfOffBits;
    return layout;
}

CCaptureImageStateMachine::CCaptureImageStateMachine(CModel& model)
    : CStateMachine(this, model, kTimerId),
      m_readFileHeader(this, "ReadBitmapFileHeaderState", &m_readHeader),
      m_readHeader(this, "ReadBitmapHeaderState", &m_readPixels),
      m_readPixels(this, "ReadBitmapPixelsState", &m_queryTransceiverInfo),
      m_queryTransceiverInfo(this, "CQueryTransceiverInfoState", &m_finalState) {}

BOOL CCaptureImageStateMachine::Start() { return CStateHost::Start(&m_readFileHeader); }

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
        if (m_model->Trace.m_value != 0)
            Trace("%s Response \"%s\" %3u ms", m_currentState->m_name,
                  HexBytes(std::span<const std::uint8_t>(m_receiveEnd, got)), GetTickCount() - m_sendTime);
        m_receiveEnd += got;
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
    return Publish(m_model->CapturedImage, BitmapFile(m_image));
}

bool CCaptureImageStateMachine::AcceptInfoHeader() {
    if (m_image && ReadBitmapLayout(*m_image)) return true;
    // Nobody may draw from headers that do not fit their block.
    SetReceiveBuffer(nullptr, 0, 0);
    m_image.reset();
    if (!Publish(m_model->CapturedImage, BitmapFile{})) return false;
    m_currentState->Fail(J3_E_BITMAP_INCOMPLETE);
    return false;
}

ICaptureImageStateMachine* CreateCaptureImageMachine(CModel& model) {
    return model.CreateTaskMachine([&] { return std::make_unique<CCaptureImageStateMachine>(model); });
}
