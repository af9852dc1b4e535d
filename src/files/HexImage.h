#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Types.h"

// Address windows of the two Intel HEX images the loaders send.
constexpr DWORD MCU_IMAGE_LOW = 0x00004000;
constexpr DWORD MCU_IMAGE_HIGH = 0x00055800;
constexpr DWORD MCU_IMAGE_FILL = 0x00FFFFFF;
constexpr DWORD SVGA_IMAGE_LOW = 0x1D000000;
constexpr DWORD SVGA_IMAGE_HIGH = 0x1D080000;
constexpr DWORD SVGA_IMAGE_FILL = 0xFFFFFFFF;
constexpr DWORD IMAGE_BLOCK_SIZE = 512;
// Low 0 with high 0xFFFFFFFF asks Load to take the window from the file's data records.
constexpr DWORD IMAGE_WINDOW_FROM_FILE_LOW = 0;
constexpr DWORD IMAGE_WINDOW_FROM_FILE_HIGH = 0xFFFFFFFF;

// A flat memory image of an address window, filled from an Intel HEX file. The byte for
// address A lies at offset A - low address; words are little-endian.
class CHexImage {
public:
    CHexImage() = default;
    CHexImage(const CHexImage&) = delete;
    CHexImage& operator=(const CHexImage&) = delete;

    // False with the reason as last error (a system error or a J3_E_ hex code) and the line
    // where reading stopped in GetLineNumber().
    bool Load(const std::string& fileName, DWORD lowAddress, DWORD highAddress, DWORD blockSize, DWORD fillWord);
    void Clear();

    // The byte of an address inside [low, high), else nullptr.
    std::uint8_t* GetPointer(DWORD address);
    const std::uint8_t* GetPointer(DWORD address) const;

    // 0, J3_E_HEX_SUM_NOT_ZERO or J3_W_ZERO_RECONCILIATION; EINVAL when the word at
    // address does not lie inside the image.
    DWORD Reconcile(DWORD address);
    // Wrapping 32-bit sum of every word of the allocation.
    DWORD Sum() const;
    // Just past the last word that differs from the fill word, rounded up to the block size;
    // at least one block. Always inside the buffer, so whole blocks up to it can be read.
    const std::uint8_t* GetUsedEnd();

    DWORD GetDataLength() const { return m_dataLength; }
    DWORD GetAllocatedSize() const { return m_allocatedSize; }
    DWORD GetBlockSize() const { return m_blockSize; }
    DWORD GetFillWord() const { return m_fillWord; }
    bool GetLoadResult() const { return m_loadResult; }
    DWORD GetLowAddress() const { return m_lowAddress; }
    DWORD GetHighAddress() const { return m_highAddress; }
    const std::string& GetFileName() const { return m_fileName; }
    DWORD GetLineNumber() const { return m_lineNumber; }
    // The SHA-256 of the file's bytes the last Load read (the ones it parsed), whether or not
    // they made an image; empty when the file could not be read.
    const std::string& GetFileSha256() const { return m_fileSha256; }
    const std::uint8_t* GetBuffer() const { return m_buffer.get(); }
    // The allocation (data length rounded as the rules say); empty when nothing is loaded.
    std::span<const std::uint8_t> GetData() const { return {m_buffer.get(), m_buffer ? m_allocatedSize : 0}; }

private:
    DWORD m_dataLength = 0;
    DWORD m_allocatedSize = 0;
    DWORD m_blockSize = 64;
    DWORD m_fillWord = 0xFFFFFFFF;
    bool m_loadResult = false;
    const std::uint8_t* m_usedEnd = nullptr;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    DWORD m_highAddress = 0xFFFFFFFF;
    DWORD m_lowAddress = 0;
    std::string m_fileName;
    std::string m_fileSha256;
    DWORD m_lineNumber = 0;
};

// True when the file is a complete, well-formed Intel HEX file; otherwise false with the
// reason as last error and the line where reading stopped in *lineNumber (when given).
bool VerifyHexFile(const std::string& path, DWORD* lineNumber);
