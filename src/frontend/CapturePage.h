#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/FileDialogRequest.h"
#include "platform/Types.h"

class CModel;

// The Capture Image page's decisions, without widgets.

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
// Draws a checked bitmap file (the whole block as the capture machine fills it: pixels not yet
// received are 0, the first colour of the table). nullopt for a file that cannot be drawn.
std::optional<RgbImage> RenderBitmapFile(std::span<const std::uint8_t> file);

// The status line after a capture: 136 when the picture went to the clipboard, else "Ready".
UINT CaptureFinishedStatusId(DWORD result, bool haveImage, bool copied);
// Whether a finished capture's picture goes to the clipboard.
bool ShouldCopyCapture(DWORD result, bool haveImage);

// The save dialog for the captured picture: bitmap files, in ImageFolder or the pictures folder.
FileDialogRequest GetCaptureSaveRequest(const CModel& model);
// Saves the model's captured picture as asked: nothing without a picture or when the dialog is
// cancelled; otherwise the whole block is written through the file class (which reports its
// own failures, owned by owner), and ImageFolder follows the chosen folder, also after a
// failed write. TRUE when a file was written.
BOOL SaveCapturedImage(CModel& model, HWND owner, const FileDialogFunction& askFile);
