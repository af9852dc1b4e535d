#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Types.h"

// The rules of a bitmap file, as the unit's screen capture delivers it and the Capture Image
// page draws it: the capture machine checks the headers with them, a page lays out the pixels.

constexpr DWORD kBitmapFileHeaderSize = 14;
constexpr DWORD kBitmapInfoHeaderSize = 40;
// Far above any screen of the unit (480 x 272 at 32 bits is 510 KiB) and 18 minutes of data at
// 38400 bit/s: a header that asks for more is damaged, and nothing that large is allocated.
constexpr DWORD kMaxCapturedBitmapSize = 4u * 1024 * 1024;

// The fields of a bitmap file's 14-byte header, little-endian on the wire.
struct BitmapFileHeader {
    WORD bfType = 0;
    DWORD bfSize = 0;
    WORD bfReserved1 = 0;
    WORD bfReserved2 = 0;
    DWORD bfOffBits = 0;
};
BitmapFileHeader ReadBitmapFileHeader(std::span<const std::uint8_t, kBitmapFileHeaderSize> bytes);
// "BM", room for the file and info headers, pixel data inside the file, and a size that may be
// allocated.
bool IsAcceptableFileHeader(const BitmapFileHeader& header);

// How to read the pixels of a checked bitmap file.
struct BitmapLayout {
    DWORD width = 0;
    DWORD height = 0;       // rows, whatever their order
    bool bottomUp = true;   // the first row in the file is the bottom one
    WORD bitCount = 0;      // 1, 4, 8, 16, 24 or 32
    DWORD compression = 0;  // 0 plain, 3 bit fields (16 and 32 bits only)
    DWORD infoSize = 0;     // biSize
    DWORD colours = 0;      // colour-table entries after the info header (and its masks)
    DWORD stride = 0;       // bytes per row, a multiple of 4
    DWORD pixelOffset = 0;  // bfOffBits
};
// Checks a whole bitmap file in memory: the file header (bfSize must be the size of `file`), the
// info header, the colour table, and that every pixel row lies inside the file. Compressed
// pictures are refused: nothing here can draw them. nullopt for a damaged file.
std::optional<BitmapLayout> ReadBitmapLayout(std::span<const std::uint8_t> file);
