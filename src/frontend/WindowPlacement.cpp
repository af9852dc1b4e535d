#include "frontend/WindowPlacement.h"

#include <algorithm>
#include <array>
#include <variant>

namespace {

// Exactly one of the two member pointers is set in each entry; the loops test number and otherwise
// use coordinate unchecked.
struct Field {
    const char* name;
    DWORD WindowPlacement::*number;
    LONG WindowPlacement::*coordinate;
};

// The order in which the values are written and read.
constexpr std::array<Field, 10> kFields{{
    {"flags", &WindowPlacement::flags, nullptr},
    {"showCmd", &WindowPlacement::showCmd, nullptr},
    {"minPosX", nullptr, &WindowPlacement::minPosX},
    {"minPosY", nullptr, &WindowPlacement::minPosY},
    {"maxPosX", nullptr, &WindowPlacement::maxPosX},
    {"maxPosY", nullptr, &WindowPlacement::maxPosY},
    {"bottom", nullptr, &WindowPlacement::bottom},
    {"left", nullptr, &WindowPlacement::left},
    {"right", nullptr, &WindowPlacement::right},
    {"top", nullptr, &WindowPlacement::top},
}};

}  // namespace

namespace {

// One axis: the span [from, to) shortened to the area's length, then shifted inside [start, end).
void FitSpan(LONG& from, LONG& to, LONG start, LONG end) {
    const LONG length = std::min(to - from, end - start);
    if (from + length > end) from = end - length;
    if (from < start) from = start;
    to = from + length;
}

}  // namespace

WindowRect FitOntoWorkArea(const WindowRect& window, const WindowRect& workArea) {
    WindowRect fitted = window;
    FitSpan(fitted.left, fitted.right, workArea.left, workArea.right);
    FitSpan(fitted.top, fitted.bottom, workArea.top, workArea.bottom);
    return fitted;
}

// showCmd is unsigned, so only its upper end needs a test.
bool WindowPlacement::IsUsable() const { return showCmd <= 11 && right > left && bottom > top; }

bool ReadWindowPlacement(CAppInfoBase& appInfo, WindowPlacement& out) {
    WindowPlacement read;
    for (const Field& field : kFields) {
        DWORD number = 0;
        if (appInfo.ReadNumber(kPlacementSubkey, field.name, number) != 0) return false;
        if (field.number != nullptr)
            read.*field.number = number;
        else
            read.*field.coordinate = static_cast<LONG>(number);
    }
    if (!read.IsUsable()) return false;
    out = read;
    return true;
}

LONG WriteWindowPlacement(CAppInfoBase& appInfo, const WindowPlacement& placement) {
    for (const Field& field : kFields) {
        // A coordinate of -1 is stored as 4294967295, and the cast in ReadWindowPlacement turns it
        // back into -1.
        const DWORD value =
            field.number != nullptr ? placement.*field.number : static_cast<DWORD>(placement.*field.coordinate);
        // Values written before a failure stay in the settings; nothing is rolled back.
        if (const LONG result = appInfo.Write(kPlacementSubkey, field.name, SettingsData(value)); result != 0)
            return result;
    }
    return 0;
}
