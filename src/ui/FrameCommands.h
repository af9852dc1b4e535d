#pragma once
#include "platform/Types.h"

// Commands of the main window's menu. A page or dialog asks the frame for one by sending
// WM_COMMAND with the id as wParam to its top-level window, as the Firmware page does for the
// release notes. "Save As..." is handed on to the Capture Image page as the same WM_COMMAND.
constexpr UINT WM_COMMAND = 0x0111;

constexpr WPARAM ID_FILE_SAVE_AS = 57604;
constexpr WPARAM ID_APP_EXIT = 57665;
constexpr WPARAM ID_VIEW_ADVANCED_MODE = 32784;
constexpr WPARAM ID_VIEW_STATUS_BAR = 59393;
constexpr WPARAM ID_VIEW_TRACE = 32797;
constexpr WPARAM ID_VIEW_VERBOSE_LOGGING = 32782;
constexpr WPARAM ID_VIEW_SERVICE_HISTORY = 32830;
constexpr WPARAM ID_VIEW_OPTIONS = 32800;
constexpr WPARAM ID_HELP_CONTENTS = 32780;
constexpr WPARAM ID_HELP_RELEASE_NOTES = 32778;
constexpr WPARAM ID_APP_ABOUT = 57664;
