/*
 * Turns the state of a screen capture into what its page shows and stores: progress and time
 * texts, a drawable picture, the final status line and a saved file. The functions keep no state
 * of their own; what must last between calls lives in the model. RenderBitmapFile takes offsets
 * and sizes from ReadBitmapLayout, then decodes each pixel through a palette, colour masks or
 * plain bytes into one 32-bit format. SaveCapturedImage asks for a path with the request from
 * GetCaptureSaveRequest, writes the picture and remembers the folder.
 */
#include "frontend/CapturePage.h"

#include "files/Bitmap.h"
#include "files/FileAccess.h"
#include "model/Model.h"
#include "platform/UserFolders.h"
#include "text/Format.h"
#include "text/StringTable.h"

bool IsCaptureAvailable(DWORD firmwareStatus) { return firmwareStatus == CModelBase::FIRMWARE_RUNNING; }

// The bound is tested before the element is read, so a line past the table is simply disabled. A
// speed without an entry enables no line.
bool IsEstimateEnabled(size_t line, DWORD portSpeed) {
    return line < kCaptureEstimates.size() && kCaptureEstimates[line].speed == portSpeed;
}

std::optional<std::string> CaptureProgressStatus(DWORD position, DWORD range) {
    if (position == 0) return std::nullopt;
    // Both values are unsigned, so a position past the range would wrap to a huge count; it is
    // reported as 0 bytes instead.
    return Format(IDS_READING_PIXEL_DATA, range > position ? range - position : 0u);
}

DWORD CaptureSecondsLeft(DWORD remainingBytes, DWORD portSpeed) {
    if (portSpeed == 0) return 0;
    // Widened before multiplying, because ten times more than 429,496,729 bytes no longer fits in
    // 32 bits.
    const std::uint64_t bits = std::uint64_t{remainingBytes} * 10;
    // Adding portSpeed - 1 rounds the division up: 1000 bytes at 9600 give (10000 + 9599) / 9600 =
    // 2 seconds.
    return static_cast<DWORD>((bits + portSpeed - 1) / portSpeed);
}

// Minutes are not carried into hours, so 3600 seconds read "60:00 left".
std::string FormatTimeLeft(DWORD seconds) { return Format("%u:%02u left", seconds / 60, seconds % 60); }

namespace {

// Reads count bytes, lowest first, starting from the highest so each step shifts the earlier ones
// up: 34 12 gives 0x1234. There is no range check here, so the caller must keep at + count within
// bytes.
DWORD Le(std::span<const std::uint8_t> bytes, size_t at, int count) {
    DWORD value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
    return value;
}

// The position of a mask's lowest bit and its width, to scale a field to 8 bits.
struct MaskField {
    int shift = 0;
    int bits = 0;
    explicit MaskField(DWORD mask) {
        // A zero mask has no lowest set bit, and the loop below would never end. Width 0 then
        // makes Scale return 0.
        if (mask == 0) return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        // Counts one unbroken run of ones. The mask 0x03E0 ends with shift 5 and bits 5.
        while ((mask & 1) != 0) {
            mask >>= 1;
            ++bits;
        }
    }
    std::uint32_t Scale(DWORD value) const {
        if (bits == 0) return 0;
        const DWORD field = (value >> shift) & ((1u << bits) - 1);
        // Wide fields keep their top 8 bits. Narrow ones are stretched so that the largest value
        // becomes 255: in 5 bits, 31 gives 255 and 16 gives 16 * 255 / 31 = 131.
        return bits >= 8 ? (field >> (bits - 8)) : static_cast<std::uint32_t>(field * 255 / ((1u << bits) - 1));
    }
};

}  // namespace

std::optional<RgbImage> RenderBitmapFile(std::span<const std::uint8_t> file) {
    const std::optional<BitmapLayout> layout = ReadBitmapLayout(file);
    if (!layout || layout->width == 0 || layout->height == 0) return std::nullopt;
    const BitmapLayout& l = *layout;
    const size_t infoAt = kBitmapFileHeaderSize;
    const size_t masksAt = infoAt + l.infoSize;
    const bool bitFields = l.compression == 3;
    // With the plain info header and bit fields, three masks of 4 bytes each stand between the
    // header and the colour table.
    const size_t tableAt = masksAt + (bitFields && l.infoSize == kBitmapInfoHeaderSize ? 12 : 0);
    std::vector<std::uint32_t> palette(l.colours);
    for (DWORD i = 0; i < l.colours; ++i) {
        const size_t at = tableAt + 4 * i;
        // A table entry holds blue, green, red and an unused fourth byte, so the order is turned
        // round and the top byte is set to opaque.
        palette[i] = 0xFF000000u | (std::uint32_t{file[at + 2]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at];
    }
    // Without masks in the file, 16-bit pixels are split 5-5-5 and 32-bit pixels 8-8-8.
    DWORD redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    if (l.bitCount == 32) redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    if (bitFields)
        redMask = Le(file, masksAt, 4), greenMask = Le(file, masksAt + 4, 4), blueMask = Le(file, masksAt + 8, 4);
    const MaskField red(redMask), green(greenMask), blue(blueMask);

    RgbImage image;
    image.width = l.width;
    image.height = l.height;
    image.pixels.assign(static_cast<size_t>(l.width) * l.height, 0xFF000000u);
    for (DWORD row = 0; row < l.height; ++row) {
        const size_t rowAt = l.pixelOffset + static_cast<size_t>(row) * l.stride;
        // A bottom-up file stores its lowest line first: with height 240, row 0 of the file goes
        // to y 239.
        const DWORD y = l.bottomUp ? l.height - 1 - row : row;
        std::uint32_t* out = &image.pixels[static_cast<size_t>(y) * l.width];
        for (DWORD x = 0; x < l.width; ++x) {
            std::uint32_t colour = 0xFF000000u;
            switch (l.bitCount) {
                case 1:
                case 4:
                case 8: {
                    const DWORD bitAt = x * l.bitCount;
                    const std::uint8_t byte = file[rowAt + bitAt / 8];
                    // The leftmost pixel sits in the highest bits. With 4 bits per pixel, x = 2
                    // starts at bit 8, so byte 1 is shifted by 4 for its upper half; x = 3 starts
                    // at bit 12 and is shifted by 0.
                    const DWORD index = (byte >> (8 - l.bitCount - bitAt % 8)) & ((1u << l.bitCount) - 1);
                    // A pixel may name a colour beyond a short table; it is drawn black rather
                    // than read past the end.
                    colour = index < palette.size() ? palette[index] : 0xFF000000u;
                    break;
                }
                case 16:
                case 32: {
                    const DWORD value = Le(file, rowAt + x * (l.bitCount / 8), l.bitCount / 8);
                    colour = 0xFF000000u | (red.Scale(value) << 16) | (green.Scale(value) << 8) | blue.Scale(value);
                    break;
                }
                case 24: {
                    const size_t at = rowAt + x * 3;
                    colour = 0xFF000000u | (std::uint32_t{file[at + 2]} << 16) | (std::uint32_t{file[at + 1]} << 8) |
                             file[at];
                    break;
                }
                default:
                    break;
            }
            out[x] = colour;
        }
    }
    return image;
}

bool ShouldCopyCapture(DWORD result, bool haveImage) { return result == 0 && haveImage; }

UINT CaptureFinishedStatusId(DWORD result, bool haveImage, bool copied) {
    return ShouldCopyCapture(result, haveImage) && copied ? IDS_BITMAP_COPIED : IDS_READY;
}

FileDialogRequest GetCaptureSaveRequest(const CModel& model) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.filters = {{"Bitmap file (*.bmp)", "*.bmp"}};
    request.defaultSuffix = "bmp";
    request.folder = model.ImageFolder.m_value.empty() ? GetPicturesFolder() : model.ImageFolder.m_value;
    request.confirmOverwrite = true;
    return request;
}

BOOL SaveCapturedImage(CModel& model, HWND owner, const FileDialogFunction& askFile) {
    // The local copy keeps this picture in use while the dialog is open, even if the model is
    // given another one meanwhile.
    const BitmapFile image = model.CapturedImage.m_value;
    if (!image || image->empty()) return FALSE;
    const FileDialogAnswer answer = askFile(GetCaptureSaveRequest(model));
    if (answer.outcome != FileDialogAnswer::Outcome::Chosen || answer.path.empty()) return FALSE;
    CFileWrite2 file(owner, IDS_IMAGE_WRITE_ERROR);
    // The chain stops at the first failure, and closing counts too: the result is TRUE only if
    // creating, writing and closing all succeed.
    const BOOL written = file.Create(answer.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr) &&
                         file.Write(image->data(), static_cast<DWORD>(image->size())) && file.Close();
    model.ImageFolder.Set(FolderOfPath(answer.path));
    return written;
}
