/*
 * Turns an Intel HEX file into one flat buffer for an address window, pre-filled with the fill
 * word so that gaps between records have known content. Load sets up what the other methods work
 * on: GetPointer maps addresses to bytes, Sum adds the words, Reconcile stores a word that brings
 * the low 24 bits of that sum to zero, and GetUsedEnd finds where the content stops. VerifyHexFile
 * parses a file without building an image.
 */
#include "files/HexImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/FileBytes.h"
#include "files/IntelHexReader.h"
#include "platform/LastError.h"
#include "text/MessageTable.h"

namespace {

// Larger than any firmware window by far; a file whose records span more is refused rather
// than filling gigabytes.
constexpr DWORD MAX_IMAGE_SIZE = 256u << 20;
// A HEX file of the largest image takes under three times its size; a longer one is no
// firmware and is not read into memory.
constexpr std::size_t MAX_HEX_FILE_SIZE = std::size_t{4} * MAX_IMAGE_SIZE;

DWORD ReadWord(const std::uint8_t* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

void WriteWord(std::uint8_t* p, DWORD w) {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
    p[2] = static_cast<std::uint8_t>(w >> 16);
    p[3] = static_cast<std::uint8_t>(w >> 24);
}

// A unit of 0 leaves the value alone instead of dividing by zero; 1000 with unit 512 gives 1024.
DWORD RoundUp(DWORD value, DWORD unit) { return unit == 0 ? value : (value + unit - 1) / unit * unit; }

}  // namespace

void CHexImage::Clear() {
    m_buffer.reset();
    m_dataLength = 0;
    m_allocatedSize = 0;
    m_loadResult = false;
    m_usedEnd = nullptr;
    m_highAddress = 0xFFFFFFFF;
    m_lowAddress = 0;
    m_fileName.clear();
    m_fileSha256.clear();
}

bool CHexImage::Load(const std::string& fileName, DWORD lowAddress, DWORD highAddress, DWORD blockSize,
                     DWORD fillWord) {
    // The old image goes before anything can fail, so a Load that cannot open its file leaves no
    // bytes of the previous one behind.
    m_buffer.reset();
    m_dataLength = 0;
    m_allocatedSize = 0;
    m_loadResult = false;
    m_usedEnd = nullptr;
    m_fileName = fileName;
    m_lowAddress = lowAddress;
    m_highAddress = highAddress;
    m_blockSize = blockSize;
    m_fillWord = fillWord;
    m_lineNumber = 0;
    m_fileSha256.clear();

    CFileBytes file;
    if (!file.Open(fileName, MAX_HEX_FILE_SIZE)) return false;
    m_fileSha256 = file.GetSha256();

    if (lowAddress == IMAGE_WINDOW_FROM_FILE_LOW && highAddress == IMAGE_WINDOW_FROM_FILE_HIGH) {
        // Measuring needs a reader of its own, as one reader makes one pass; the copying reader
        // below starts again from the first byte.
        CIntelHexReader measure(file.GetBytes());
        const bool measured = measure.Measure();
        m_lineNumber = measure.GetLineNumber();
        if (!measured) return false;
        m_lowAddress = measure.GetLowest();
        m_highAddress = measure.GetHighest();
    }

    // The buffer reaches to a whole block past the allocation's end, filled like the rest, so
    // that blocks read up to GetUsedEnd never leave it; Sum covers the allocation only.
    DWORD physicalSize = 0;
    if (m_highAddress > m_lowAddress) {
        m_dataLength = m_highAddress - m_lowAddress;
        if (m_dataLength > MAX_IMAGE_SIZE) {
            m_dataLength = 0;
            SetLastError(ENOMEM);
            return false;
        }
        // A window of 1000 bytes with 512-byte blocks gives an allocation of 1000 and a buffer of
        // 1024.
        m_allocatedSize = RoundUp(std::max(m_dataLength, m_blockSize), 4);
        physicalSize = RoundUp(RoundUp(m_allocatedSize, m_blockSize), 4);
        m_buffer.reset(new (std::nothrow) std::uint8_t[physicalSize]);
        if (!m_buffer) {
            m_dataLength = m_allocatedSize = 0;
            SetLastError(ENOMEM);
            return false;
        }
        std::uint8_t pattern[4];
        WriteWord(pattern, m_fillWord);
        for (DWORD i = 0; i < physicalSize; i += 4) std::memcpy(m_buffer.get() + i, pattern, 4);
    }

    CIntelHexReader reader(file.GetBytes());
    // When Copy fails the buffer stays in place, so GetData is not empty; only m_loadResult tells
    // a complete image from a partial one.
    m_loadResult = reader.Copy(m_lowAddress, m_highAddress, m_buffer.get(), m_dataLength);
    const DWORD error = GetLastError();
    m_lineNumber = reader.GetLineNumber();
    SetLastError(error);
    return m_loadResult;
}

std::uint8_t* CHexImage::GetPointer(DWORD address) {
    if (!m_buffer || address < m_lowAddress || address >= m_highAddress) return nullptr;
    return m_buffer.get() + (address - m_lowAddress);
}

const std::uint8_t* CHexImage::GetPointer(DWORD address) const {
    return const_cast<CHexImage*>(this)->GetPointer(address);
}

DWORD CHexImage::Sum() const {
    DWORD sum = 0;
    if (!m_buffer) return 0;
    for (DWORD i = 0; i + 4 <= m_allocatedSize; i += 4) sum += ReadWord(m_buffer.get() + i);
    return sum;
}

DWORD CHexImage::Reconcile(DWORD address) {
    std::uint8_t* word = GetPointer(address);
    // A word starting in the last three bytes is refused too: offset 998 of 1000 would end at
    // 1002.
    if (!word || static_cast<DWORD>(word - m_buffer.get()) + 4 > m_allocatedSize) return EINVAL;
    const DWORD sum = Sum() & 0x00FFFFFF;
    // A word already filled in is never overwritten; after a successful store, a second call ends
    // here with 0.
    if (ReadWord(word) != 0) return sum == 0 ? 0 : J3_E_HEX_SUM_NOT_ZERO;
    if (sum == 0) return J3_W_ZERO_RECONCILIATION;
    // The word was 0 and so added nothing to the sum: 0x123456 stores 0xEDCBAA, and the two add up
    // to 0x1000000, whose low 24 bits are 0.
    WriteWord(word, (0u - sum) & 0x00FFFFFF);
    m_usedEnd = nullptr;  // the stored word may lie past an end measured before
    return 0;
}

const std::uint8_t* CHexImage::GetUsedEnd() {
    if (m_usedEnd || !m_buffer) return m_usedEnd;
    // Walks back from the last whole word. Offset 0 is not compared, so an image of nothing but
    // fill still gives one block; a last used word at offset 512 ends at 516, rounded up to 1024
    // for 512-byte blocks.
    DWORD k = m_allocatedSize >= 4 ? (m_allocatedSize - 4) / 4 * 4 : 0;
    while (k > 0 && ReadWord(m_buffer.get() + k) == m_fillWord) k -= 4;
    m_usedEnd = m_buffer.get() + RoundUp(k + 4, m_blockSize);
    return m_usedEnd;
}

bool VerifyHexFile(const std::string& path, DWORD* lineNumber) {
    CFileBytes file;
    if (!file.Open(path, MAX_HEX_FILE_SIZE)) return false;
    CIntelHexReader reader(file.GetBytes());
    if (reader.Measure()) return true;
    const DWORD error = GetLastError();
    // Written only when parsing fails; a file that cannot be opened leaves the caller's value as
    // it was.
    if (lineNumber) *lineNumber = reader.GetLineNumber();
    SetLastError(error);
    return false;
}
