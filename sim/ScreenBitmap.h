#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimUnit.h"

inline constexpr int kSimScreenWidth = 480;
inline constexpr int kSimScreenHeight = 272;

// The unit's screen as a Windows bitmap file: 14-byte file header, 40-byte info header,
// 256-entry colour table, 480 x 272 pixels of one byte each, rows bottom-up. It shows colour
// bars, a grey ramp and the revisions the unit reports, drawn with a small built-in font.
std::vector<std::uint8_t> MakeSimScreenBitmap(const SimRevisions& revisions, const std::string& identity);

// Palette indices the picture uses (the colour table is a 6x6x6 cube, then 40 greys).
std::uint8_t SimPaletteIndex(int red, int green, int blue);  // each 0..5
