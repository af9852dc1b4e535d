#include "frontend/ImagePage.h"

#include <algorithm>

#include "files/Bitmap.h"
#include "files/FileAccess.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/UserFolders.h"
#include "platform/Window.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/Hex.h"
#include "text/MessageTable.h"
#include "text/Messages.h"
#include "text/StringTable.h"

bool IsCaptureAvailable(DWORD firmwareStatus) { return firmwareStatus == CModelBase::FIRMWARE_RUNNING; }

bool IsEstimateEnabled(size_t line, DWORD portSpeed) {
    return line < kCaptureEstimates.size() && kCaptureEstimates[line].speed == portSpeed;
}

std::optional<std::string> CaptureProgressStatus(DWORD position, DWORD range) {
    if (position == 0) return std::nullopt;
    return Format(IDS_READING_PIXEL_DATA, range > position ? range - position : 0u);
}

DWORD CaptureSecondsLeft(DWORD remainingBytes, DWORD portSpeed) {
    if (portSpeed == 0) return 0;
    const std::uint64_t bits = std::uint64_t{remainingBytes} * 10;
    return static_cast<DWORD>((bits + portSpeed - 1) / portSpeed);
}

std::string FormatTimeLeft(DWORD seconds) { return Format("%u:%02u left", seconds / 60, seconds % 60); }

namespace {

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
        if (mask == 0) return;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        while ((mask & 1) != 0) {
            mask >>= 1;
            ++bits;
        }
    }
    std::uint32_t Scale(DWORD value) const {
        if (bits == 0) return 0;
        const DWORD field = (value >> shift) & ((1u << bits) - 1);
        return bits >= 8 ? (field >> (bits - 8)) : static_cast<std::uint32_t>(field * 255 / ((1u << bits) - 1));
    }
};

}  // namespace

DWORD CompleteBitmapRows(const BitmapLayout& layout, DWORD receivedBytes) {
    if (receivedBytes <= layout.pixelOffset || layout.stride == 0) return 0;
    return std::min(layout.height, (receivedBytes - layout.pixelOffset) / layout.stride);
}

void RenderBitmapRows(std::span<const std::uint8_t> file, const BitmapLayout& l, DWORD fromRow, DWORD toRow,
                      std::span<std::uint32_t> pixels) {
    toRow = std::min(toRow, l.height);
    if (fromRow >= toRow || pixels.size() < static_cast<size_t>(l.width) * l.height) return;
    const size_t infoAt = kBitmapFileHeaderSize;
    const size_t masksAt = infoAt + l.infoSize;
    const bool bitFields = l.compression == 3;
    const size_t tableAt = masksAt + (bitFields && l.infoSize == kBitmapInfoHeaderSize ? 12 : 0);
    std::array<std::uint32_t, 256> palette{};
    for (DWORD i = 0; i < l.colours && i < palette.size(); ++i) {
        const size_t at = tableAt + 4 * i;
        palette[i] = 0xFF000000u | (std::uint32_t{file[at + 2]} << 16) | (std::uint32_t{file[at + 1]} << 8) | file[at];
    }
    DWORD redMask = 0x7C00, greenMask = 0x03E0, blueMask = 0x001F;
    if (l.bitCount == 32) redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    if (bitFields)
        redMask = Le(file, masksAt, 4), greenMask = Le(file, masksAt + 4, 4), blueMask = Le(file, masksAt + 8, 4);
    const MaskField red(redMask), green(greenMask), blue(blueMask);

    for (DWORD row = fromRow; row < toRow; ++row) {
        const size_t rowAt = l.pixelOffset + static_cast<size_t>(row) * l.stride;
        const DWORD y = l.bottomUp ? l.height - 1 - row : row;
        std::uint32_t* out = &pixels[static_cast<size_t>(y) * l.width];
        for (DWORD x = 0; x < l.width; ++x) {
            std::uint32_t colour = 0xFF000000u;
            switch (l.bitCount) {
                case 1:
                case 4:
                case 8: {
                    const DWORD bitAt = x * l.bitCount;
                    const std::uint8_t byte = file[rowAt + bitAt / 8];
                    const DWORD index = (byte >> (8 - l.bitCount - bitAt % 8)) & ((1u << l.bitCount) - 1);
                    colour = index < l.colours ? palette[index] : 0xFF000000u;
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
}

std::optional<RgbImage> RenderBitmapFile(std::span<const std::uint8_t> file) {
    const std::optional<BitmapLayout> layout = ReadBitmapLayout(file);
    if (!layout || layout->width == 0 || layout->height == 0) return std::nullopt;
    RgbImage image;
    image.width = layout->width;
    image.height = layout->height;
    image.pixels.assign(static_cast<size_t>(layout->width) * layout->height, 0xFF000000u);
    RenderBitmapRows(file, *layout, 0, layout->height, image.pixels);
    return image;
}

bool IsCapturedImageComplete(const CModel& model) {
    const BitmapFile& image = model.CapturedImage.Get();
    return image && !image->empty() && model.m_capturedImageBytes >= image->size();
}

bool ShouldCopyCapture(const CResult& result, const CModel& model) {
    return result.Succeeded() && IsCapturedImageComplete(model);
}

CaptureEnd JudgeCaptureEnd(const CResult& result, const CModel& model, bool newPicture, bool copied) {
    CaptureEnd end;
    if (ShouldCopyCapture(result, model)) {
        end.statusLine = LoadString(copied ? IDS_BITMAP_COPIED : IDS_CAPTURE_NOT_COPIED);
        if (!copied) end.pageLine = end.statusLine;
        return end;
    }
    const BitmapFile& image = model.CapturedImage.Get();
    const bool part = newPicture && image && !image->empty();
    const DWORD size = part ? static_cast<DWORD>(image->size()) : 0;
    const DWORD received = part ? std::min(model.m_capturedImageBytes, size) : 0;
    if (result.IsCancel()) {
        // A cancelled run takes the rest of a picture the unit goes on sending; all of it may
        // have come.
        if (!part)
            end.statusLine = LoadString(IDS_CAPTURE_CANCELLED_EARLY);
        else if (received >= size)
            end.statusLine = LoadString(IDS_CAPTURE_CANCELLED_WHOLE);
        else
            end.statusLine = Format(IDS_CAPTURE_CANCELLED, received, size);
    } else {
        // A result of 0 with a picture short of its size cannot come from the machine; it is a
        // failure all the same.
        const CResult why = result.IsFailure() ? result : CResult::Program(J3_E_BITMAP_INCOMPLETE);
        if (why.kind == ResultKind::Program || why.kind == ResultKind::Internet) {
            const DWORD code = why.code;
            end.statusLine = part ? Format(IDS_CAPTURE_FAILED, received, size, code, GetErrorText(code))
                                  : Format(IDS_CAPTURE_NO_PICTURE, model.GetDeviceName(), code, GetErrorText(code));
        } else {
            end.statusLine = part ? Format(IDS_CAPTURE_FAILED_BECAUSE, received, size, ResultText(why))
                                  : Format(IDS_CAPTURE_NO_PICTURE_BECAUSE, model.GetDeviceName(), ResultText(why));
        }
    }
    end.pageLine = end.statusLine;
    return end;
}

std::string CaptureCancellingStatus(const CModel& model) {
    const BitmapFile& image = model.CapturedImage.Get();
    const DWORD size = image ? static_cast<DWORD>(image->size()) : 0;
    const DWORD received = std::min(model.m_capturedImageBytes, size);
    return Format(IDS_CAPTURE_CANCELLING, model.GetDeviceName(),
                  CaptureSecondsLeft(size - received, model.m_port.GetSpeed()));
}

FileDialogRequest GetCaptureSaveRequest(const CModel& model) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.filters = {{"Bitmap file (*.bmp)", "*.bmp"}, {"PNG image (*.png)", "*.png"}};
    request.defaultSuffix = "bmp";
    request.folder = model.ImageFolder.Get().empty() ? GetPicturesFolder() : model.ImageFolder.Get();
    request.confirmOverwrite = true;
    return request;
}

bool IsPngPath(const std::string& path) {
    if (path.size() < 4) return false;
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) c = AsciiUpper(c);
    return suffix == ".PNG";
}

std::vector<std::uint8_t> BitmapFileForSaving(std::span<const std::uint8_t> file) {
    std::vector<std::uint8_t> out(file.begin(), file.end());
    if (!ReadBitmapLayout(file)) return out;  // nothing to vouch for: as received
    const BitmapFileHeader header = ReadBitmapFileHeader(file.first<kBitmapFileHeaderSize>());
    const DWORD imageSize = header.bfSize - header.bfOffBits;
    constexpr size_t kBiSizeImageAt = kBitmapFileHeaderSize + 20;
    for (size_t i = 0; i < 4; ++i) out[kBiSizeImageAt + i] = static_cast<std::uint8_t>(imageSize >> (8 * i));
    return out;
}

BOOL SaveCapturedImage(CModel& model, HWND owner, const FileDialogFunction& askFile, const PngEncoder& encodePng) {
    const BitmapFile image = model.CapturedImage.Get();
    if (!image || image->empty()) return FALSE;
    if (!IsCapturedImageComplete(model)) {
        const DWORD size = static_cast<DWORD>(image->size());
        const std::string question =
            Format(IDS_SAVE_INCOMPLETE_PROMPT, std::min(model.m_capturedImageBytes, size), size);
        if (MessageBox(owner, question, LoadString(IDS_INCOMPLETE_PICTURE_CAPTION),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return FALSE;
    }
    const FileDialogAnswer answer = askFile(GetCaptureSaveRequest(model));
    if (answer.outcome != FileDialogAnswer::Outcome::Chosen || answer.path.empty()) return FALSE;
    std::vector<std::uint8_t> bytes;
    if (IsPngPath(answer.path)) {
        const std::optional<RgbImage> drawn = RenderBitmapFile(*image);
        std::optional<std::vector<std::uint8_t>> png;
        if (drawn && encodePng) png = encodePng(*drawn);
        if (!png || png->empty()) {
            const std::string text = Format(IDS_PNG_ENCODE_FAILED, answer.path);
            SendTextMessage(GetTopLevelWindow(owner), WM_STATUS_LINE, text);
            MessageBox(owner, text, LoadString(IDS_IMAGE_WRITE_ERROR), MB_OK | MB_ICONERROR);
            model.ImageFolder.Set(FolderOfPath(answer.path));
            return FALSE;
        }
        bytes = std::move(*png);
    } else {
        bytes = BitmapFileForSaving(*image);
    }
    CServiceJob job(model, "capture file");
    job.Record().file = answer.path;
    CFileWrite2 file;
    const BOOL written = file.Create(answer.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr) &&
                         file.Write(bytes.data(), static_cast<DWORD>(bytes.size())) && file.Close();
    job.Record().fileSha256 = file.GetWrittenSha256();
    if (!written) ShowResultBoxAndStatus(owner, file.GetLastFailure(), IDS_IMAGE_WRITE_ERROR);
    job.Finish(written ? CResult::Ok() : file.GetLastFailure());
    model.ImageFolder.Set(FolderOfPath(answer.path));
    return written;
}
