/*
 * Draws a fixed test picture and returns it as the bytes of a complete bitmap file, all in memory.
 * Drawing goes through a canvas of one palette index per pixel: plain rectangles come first, then
 * text whose font dots are small rectangles too. The finished canvas is then written after the
 * headers and a colour table computed on the spot. The indices used for drawing and the table
 * written later must follow the same layout, or the picture comes out in wrong colours.
 */
#include "sim/ScreenBitmap.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int kFontWidth = 5;
constexpr int kFontHeight = 7;

// One character and its seven rows, top to bottom. In 'T' the first row 0x1F lights all five
// columns and the rows below, 0x04, light just the middle one.
struct Glyph {
    char c;
    std::uint8_t rows[kFontHeight];  // bit 4 is the leftmost column
};

// A small 5 x 7 font: the characters the screen shows.
constexpr Glyph kFont[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
};

// Lower case is folded to upper case first, because the font holds capitals only.
const Glyph& GlyphOf(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& glyph : kFont)
        if (glyph.c == c) return glyph;
    // The index depends on the order of kFont: '?' is its sixth entry, so a glyph inserted before
    // it would change the fallback.
    return kFont[5];  // '?' for what the font lacks
}

constexpr int kCubeLevels = 6;
// The cube takes 6 x 6 x 6 = 216 entries, which leaves 256 - 216 = 40 for the greys.
constexpr int kGreys = 256 - kCubeLevels * kCubeLevels * kCubeLevels;

class CCanvas {
public:
    // Top-down while drawing; turned bottom-up when written.
    std::array<std::uint8_t, kSimScreenWidth * kSimScreenHeight> pixels{};

    // Clips to the canvas: the loop bounds cut off the right and bottom, the inner test skips
    // negative coordinates. Text relies on this, since a long string may run past the edge.
    void Fill(int x, int y, int w, int h, std::uint8_t colour) {
        for (int row = y; row < y + h && row < kSimScreenHeight; ++row)
            for (int col = x; col < x + w && col < kSimScreenWidth; ++col)
                if (row >= 0 && col >= 0) pixels[row * kSimScreenWidth + col] = colour;
    }

    // Draws text with each font dot `scale` pixels square; returns the width drawn.
    int Text(int x, int y, std::string_view text, int scale, std::uint8_t colour) {
        int cursor = x;
        for (char c : text) {
            const Glyph& glyph = GlyphOf(c);
            for (int row = 0; row < kFontHeight; ++row)
                for (int col = 0; col < kFontWidth; ++col)
                    if (glyph.rows[row] & (0x10 >> col))
                        Fill(cursor + col * scale, y + row * scale, scale, scale, colour);
            // One extra column is the gap between letters: at scale 2 each character advances 12
            // pixels.
            cursor += (kFontWidth + 1) * scale;
        }
        // The width includes the gap after the last character.
        return cursor - x;
    }
};

// Appends the low `bytes` bytes of value, least significant first, as the bitmap format wants:
// 1078 (0x436) in four bytes becomes 36 04 00 00.
void PutLe(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The last two decimal digits follow the dot, so 123 becomes "01.23". Both parts are kept below
// 100, so the text is five characters and fits the buffer with its terminator.
std::string Revision(WORD value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u.%02u", static_cast<unsigned>(value / 100) % 100,
                  static_cast<unsigned>(value % 100));
    return text;
}

}  // namespace

// Red counts most: yellow (5, 5, 0) gives (5 * 6 + 5) * 6 + 0 = 210, and white gives 215, the last
// cube entry. The arguments are not checked; larger values would run into the greys.
std::uint8_t SimPaletteIndex(int red, int green, int blue) {
    return static_cast<std::uint8_t>((red * kCubeLevels + green) * kCubeLevels + blue);
}

std::vector<std::uint8_t> MakeSimScreenBitmap(const SimRevisions& revisions, const std::string& identity) {
    CCanvas canvas;
    const std::uint8_t black = SimPaletteIndex(0, 0, 0);
    const std::uint8_t white = SimPaletteIndex(5, 5, 5);
    const std::uint8_t navy = SimPaletteIndex(0, 0, 2);
    // The background has to come first, as later drawing simply overwrites it.
    canvas.Fill(0, 0, kSimScreenWidth, kSimScreenHeight, navy);

    // Colour bars across the top: white, yellow, cyan, green, magenta, red, blue, black.
    const std::uint8_t bars[] = {white,
                                 SimPaletteIndex(5, 5, 0),
                                 SimPaletteIndex(0, 5, 5),
                                 SimPaletteIndex(0, 5, 0),
                                 SimPaletteIndex(5, 0, 5),
                                 SimPaletteIndex(5, 0, 0),
                                 SimPaletteIndex(0, 0, 5),
                                 black};
    // Eight bars of 60 pixels fill the 480 pixel width exactly.
    for (int i = 0; i < 8; ++i) canvas.Fill(i * 60, 0, 60, 80, bars[i]);
    // Grey ramp along the bottom, every grey of the table.
    for (int i = 0; i < kGreys; ++i) {
        // Taking both edges from the same formula leaves no gaps between steps; with 40 greys each
        // step is 480 / 40 = 12 pixels wide.
        const int x0 = i * kSimScreenWidth / kGreys, x1 = (i + 1) * kSimScreenWidth / kGreys;
        canvas.Fill(x0, 240, x1 - x0, 32, static_cast<std::uint8_t>(216 + i));
    }
    // A white frame around the text area.
    canvas.Fill(4, 86, 472, 2, white);
    canvas.Fill(4, 232, 472, 2, white);
    canvas.Fill(4, 86, 2, 148, white);
    canvas.Fill(474, 86, 2, 148, white);

    // The identity is drawn at scale 4, 24 pixels a character.
    canvas.Text(16, 96, identity.empty() ? "?" : identity, 4, SimPaletteIndex(5, 5, 0));
    // Starts at 16 + 96 = 112, just after four identity characters of 24 pixels.
    canvas.Text(16 + 4 * 6 * 4, 104, "SIMULATED UNIT", 2, white);
    canvas.Text(16, 136, "MCU  " + Revision(revisions.mcu), 2, white);
    canvas.Text(16, 156, "SVGA " + (revisions.svgaPresent ? Revision(revisions.svga) : std::string("NONE")), 2, white);
    std::string fpga = "FPGA";
    // Without an SVGA the FPGA revisions are shown as dashes, one per entry, so the line keeps its
    // length.
    for (WORD value : revisions.fpga) fpga += " " + (revisions.svgaPresent ? Revision(value) : std::string("--.--"));
    canvas.Text(16, 176, fpga, 2, white);
    canvas.Text(16, 206, "480 X 272 8 BIT TEST PATTERN", 1, SimPaletteIndex(3, 5, 3));

    constexpr std::uint32_t kHeaders = 14 + 40;
    // The pixels start after 54 header bytes and 1024 table bytes, at offset 1078.
    constexpr std::uint32_t kOffBits = kHeaders + 256 * 4;
    constexpr std::uint32_t kImageSize = kSimScreenWidth * kSimScreenHeight;  // rows are already 4-byte multiples
    std::vector<std::uint8_t> out;
    out.reserve(kOffBits + kImageSize);
    out.push_back('B');
    out.push_back('M');
    PutLe(out, kOffBits + kImageSize, 4);
    PutLe(out, 0, 2);
    PutLe(out, 0, 2);
    PutLe(out, kOffBits, 4);
    PutLe(out, 40, 4);                // biSize
    PutLe(out, kSimScreenWidth, 4);   // biWidth
    PutLe(out, kSimScreenHeight, 4);  // biHeight: positive, rows bottom-up
    PutLe(out, 1, 2);                 // biPlanes
    PutLe(out, 8, 2);                 // biBitCount
    PutLe(out, 0, 4);                 // biCompression: BI_RGB
    PutLe(out, kImageSize, 4);        // biSizeImage
    PutLe(out, 2835, 4);              // 72 dpi
    PutLe(out, 2835, 4);
    PutLe(out, 256, 4);  // biClrUsed
    PutLe(out, 0, 4);    // biClrImportant
    for (int i = 0; i < 256; ++i) {
        int r, g, b;
        // Undoes SimPaletteIndex: index 210 splits into levels 5, 5, 0, and a step of 51 turns
        // level 5 into 255. The greys run evenly from 0 at index 216 to 255 at index 255.
        if (i < 216) {
            r = i / 36 * 51;
            g = i / 6 % 6 * 51;
            b = i % 6 * 51;
        } else {
            r = g = b = (i - 216) * 255 / (kGreys - 1);
        }
        // Table entries are stored blue, green, red and a zero byte.
        out.push_back(static_cast<std::uint8_t>(b));
        out.push_back(static_cast<std::uint8_t>(g));
        out.push_back(static_cast<std::uint8_t>(r));
        out.push_back(0);
    }
    // A positive height means that the file's first row is the bottom one, so the canvas is copied
    // from row 271 up to row 0.
    for (int row = kSimScreenHeight - 1; row >= 0; --row) {
        const std::uint8_t* line = canvas.pixels.data() + row * kSimScreenWidth;
        out.insert(out.end(), line, line + kSimScreenWidth);
    }
    return out;
}
