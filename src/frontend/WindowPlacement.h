#pragma once
#include <string>

#include "model/Persistent.h"

// The main window's placement as the settings keep it, under the "Window" subkey: the
// desktop's placement record of flags, show command, minimised and maximised positions and the
// normal (restored) rectangle, each a 32-bit value (coordinates as two's complement).
struct WindowPlacement {
    static constexpr DWORD SHOW_NORMAL = 1;
    static constexpr DWORD SHOW_MINIMIZED = 2;
    static constexpr DWORD SHOW_MAXIMIZED = 3;
    static constexpr DWORD RESTORE_TO_MAXIMIZED = 0x0002;  // flags: minimised from maximised

    DWORD flags = 0;
    DWORD showCmd = SHOW_NORMAL;
    LONG minPosX = -1, minPosY = -1;
    LONG maxPosX = -1, maxPosY = -1;
    LONG bottom = 0, left = 0, right = 0, top = 0;

    // A placement that can be applied: a normal rectangle with width and height, and a show
    // command of the record's range.
    bool IsUsable() const;
};

// A rectangle of the desktop, right and bottom exclusive.
struct WindowRect {
    LONG left = 0, top = 0, right = 0, bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// Where a window goes on its monitor's work area: no larger than the work area and, keeping its
// size, moved the least that puts it wholly on it. A placement stored on a larger screen, or
// one partly off the screen, comes back whole and reachable; one that fits stays where it is.
WindowRect FitOntoWorkArea(const WindowRect& window, const WindowRect& workArea);

inline constexpr char kPlacementSubkey[] = "Window";

// Reads the ten values in their order; false, and `out` untouched, when any is missing or not a
// number or the result is not usable.
bool ReadWindowPlacement(CAppInfoBase& appInfo, WindowPlacement& out);
// Writes the ten values in their order, stopping at the first failure; 0 or that failure.
LONG WriteWindowPlacement(CAppInfoBase& appInfo, const WindowPlacement& placement);
