#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include "platform/Result.h"

#include "files/Bitmap.h"
#include "frontend/FileDialogRequest.h"
#include "platform/Types.h"

class CModel;

// The decisions of the Capture Image page (CImagePage, ui/ImagePage.h), without widgets.

// The button starts a capture only while the unit runs its firmware.
bool IsCaptureAvailable(DWORD firmwareStatus);

struct CaptureEstimate {
    DWORD speed;
    const char* text;
};
// The four estimate lines; only the line of the current speed is enabled.
constexpr std::array<CaptureEstimate, 4> kCaptureEstimates{{
    {4800, "270 seconds at 4800 bit/s"},
    {9600, "135 seconds at 9600 bit/s"},
    {19200, "68 seconds at 19200 bit/s"},
    {38400, "34 seconds at 38400 bit/s"},
}};
bool IsEstimateEnabled(size_t line, DWORD portSpeed);

// "Reading pixel data, %u bytes remain" while pixels arrive; nothing before the first.
std::optional<std::string> CaptureProgressStatus(DWORD position, DWORD range);
// Seconds the remaining bytes take on the line (ten bits per byte), rounded up; 0 when the
// speed is not known.
DWORD CaptureSecondsLeft(DWORD remainingBytes, DWORD portSpeed);
// "1:05 left", "0:09 left".
std::string FormatTimeLeft(DWORD seconds);

// A bitmap file drawn into 32-bit pixels, top row first, each 0xFFRRGGBB.
struct RgbImage {
    DWORD width = 0;
    DWORD height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(DWORD x, DWORD y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Rows of the picture (in file order) that lie wholly in the file's first receivedBytes.
DWORD CompleteBitmapRows(const BitmapLayout& layout, DWORD receivedBytes);
// Draws the file rows [fromRow, toRow) of a checked bitmap file with that layout into pixels
// (width x height, top row first), so a picture that arrives row by row is drawn only where it
// changed.
void RenderBitmapRows(std::span<const std::uint8_t> file, const BitmapLayout& layout, DWORD fromRow, DWORD toRow,
                      std::span<std::uint32_t> pixels);
// Draws a checked bitmap file (the whole block as the capture machine fills it: pixels not yet
// received are 0, the first colour of the table). nullopt for a file that cannot be drawn.
std::optional<RgbImage> RenderBitmapFile(std::span<const std::uint8_t> file);

// Whether the model's picture holds every byte its file header announced: false while a
// capture fills it and after one that was cut short (its missing bytes are zero).
bool IsCapturedImageComplete(const CModel& model);

// How a finished capture is told. The clipboard gets only a complete picture of a run that
// succeeded; anything else names the failure and its code on the status line and beside the
// picture, never "Ready".
struct CaptureEnd {
    std::string statusLine;
    std::string pageLine;  // empty for a complete picture
};
// Whether a finished capture's picture goes to the clipboard.
bool ShouldCopyCapture(const CResult& result, const CModel& model);
// newPicture: the run replaced the picture (its file header was accepted); copied: the
// clipboard took it.
CaptureEnd JudgeCaptureEnd(const CResult& result, const CModel& model, bool newPicture, bool copied);
// What a cancel says while the unit still sends the rest of the picture: how long that takes.
std::string CaptureCancellingStatus(const CModel& model);

// The save dialog for the captured picture: bitmap or PNG files, in ImageFolder or the pictures
// folder.
FileDialogRequest GetCaptureSaveRequest(const CModel& model);
// A chosen path that ends in ".png" (any case) is written as PNG, anything else as a bitmap.
bool IsPngPath(const std::string& path);
// The bitmap file as saved: the received block with biSizeImage set to the pixel bytes it
// holds (bfSize - bfOffBits), since the unit's own value may be 0 or stale.
std::vector<std::uint8_t> BitmapFileForSaving(std::span<const std::uint8_t> file);
// Encodes a drawn picture as a PNG file; nullopt when it cannot.
using PngEncoder = std::function<std::optional<std::vector<std::uint8_t>>(const RgbImage&)>;
// Saves the model's captured picture as asked: nothing without a picture, when the user does not
// want an incomplete picture saved, or when the dialog is cancelled; otherwise the file is
// written through the file class (which reports its own failures, owned by owner), and
// ImageFolder follows the chosen folder, also after a failed write. TRUE when a file was written.
BOOL SaveCapturedImage(CModel& model, HWND owner, const FileDialogFunction& askFile, const PngEncoder& encodePng);
