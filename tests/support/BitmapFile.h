#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Types.h"

// Bitmap files built byte by byte, for the tests of what reads and draws a capture.
namespace testbmp {

using Bytes = std::vector<std::uint8_t>;

inline void PutLe(Bytes& bytes, size_t at, DWORD value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Headers, the colour table (its entries written), the masks of a bit-field format, then zeroed
// rows of `stride` bytes (bottom row first, as the file holds them).
inline Bytes MakeBitmap(LONG width, LONG height, WORD bits, std::vector<std::uint32_t> palette, DWORD stride,
                        DWORD compression = 0, std::vector<DWORD> masks = {}) {
    const DWORD maskBytes = static_cast<DWORD>(masks.size() * 4);
    const DWORD offset = 14 + 40 + maskBytes + 4 * static_cast<DWORD>(palette.size());
    const DWORD rows = static_cast<DWORD>(height < 0 ? -height : height);
    Bytes file(offset + stride * rows, 0);
    PutLe(file, 0, 0x4D42, 2);
    PutLe(file, 2, static_cast<DWORD>(file.size()), 4);
    PutLe(file, 10, offset, 4);
    PutLe(file, 14, 40, 4);
    PutLe(file, 18, static_cast<DWORD>(width), 4);
    PutLe(file, 22, static_cast<DWORD>(height), 4);
    PutLe(file, 26, 1, 2);
    PutLe(file, 28, bits, 2);
    PutLe(file, 30, compression, 4);
    PutLe(file, 46, static_cast<DWORD>(palette.size()), 4);
    for (size_t i = 0; i < masks.size(); ++i) PutLe(file, 54 + 4 * i, masks[i], 4);
    for (size_t i = 0; i < palette.size(); ++i) PutLe(file, 54 + maskBytes + 4 * i, palette[i], 4);
    return file;
}

}  // namespace testbmp
