#include "frontend/WindowPlacement.h"

#include <array>
#include <variant>

namespace {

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
        const DWORD value =
            field.number != nullptr ? placement.*field.number : static_cast<DWORD>(placement.*field.coordinate);
        if (const LONG result = appInfo.Write(kPlacementSubkey, field.name, SettingsData(value)); result != 0)
            return result;
    }
    return 0;
}
