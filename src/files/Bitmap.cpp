/*
 * Decodes and checks bitmap headers byte by byte, independent of the machine's own byte order and
 * struct padding. The file header can be judged alone from its 14 bytes, before the rest is there;
 * ReadBitmapLayout repeats that test on the whole file and then works through info header, colour
 * table and pixel rows. A layout is returned after the last check has passed, so its fields can be
 * used without testing them again.
 */
#include "files/Bitmap.h"

namespace {

// Least significant byte first: 42 4D gives 0x4D42. The caller makes sure that at + count lies
// inside bytes and that count is at most 4.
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

    // Up to 8 bits, a count of 0 means the full table, 256 entries at 8 bits; above that it means
    // no table.
    const std::uint64_t paletteLimit = bits <= 8 ? (std::uint64_t{1} << bits) : 256;
    if (coloursUsed > paletteLimit) return std::nullopt;
    layout.colours = coloursUsed != 0 ? coloursUsed : (bits <= 8 ? static_cast<DWORD>(paletteLimit) : 0);
    // An info header of 40 bytes keeps its three bit-field masks after it.
    const std::uint64_t masks = layout.compression == kBiBitFields && layout.infoSize == kBitmapInfoHeaderSize ? 12 : 0;
    // The table must end before the pixels start: with 256 colours, 14 + 40 + 1024 puts them at
    // 1078 or later.
    if (kBitmapFileHeaderSize + std::uint64_t{layout.infoSize} + masks + 4 * std::uint64_t{layout.colours} >
        pixelOffset)
        return std::nullopt;

    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    const std::uint64_t stride = (std::uint64_t{static_cast<DWORD>(width)} * bits + 31) / 32 * 4;
    const std::uint64_t rows = height < 0 ? -std::int64_t{height} : std::int64_t{height};
    const std::uint64_t pixelBytes = header.bfSize - pixelOffset;
    // Dividing avoids the product of rows and stride. The stride is at least 4 because width is
    // positive, and the first test keeps it small enough for a DWORD.
    if (stride > pixelBytes || rows > pixelBytes / stride) return std::nullopt;

    layout.width = static_cast<DWORD>(width);
    layout.height = static_cast<DWORD>(rows);
    layout.bottomUp = height > 0;
    layout.stride = static_cast<DWORD>(stride);
    layout.pixelOffset = header.bfOffBits;
    return layout;
}
