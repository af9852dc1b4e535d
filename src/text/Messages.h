#pragma once
#include <string>

#include "platform/Types.h"

// Reporting messages. Their text parameter (lParam) is either a pointer to a zero-terminated
// UTF-8 string that is valid only while the synchronous send runs, or a string id below 0x10000
// that the receiver loads.
constexpr UINT WM_STATUS_LINE = WM_APP + 10;
constexpr UINT WM_VERBOSE_STATUS = WM_APP + 11;     // shown only while VerboseLogging is on
constexpr UINT WM_LOADER_LOG = WM_APP + 15;         // to the loader dialog of the running loader
constexpr UINT WM_PAGE_LOG = WM_APP + 24;           // main frame to the page shown; a line a window
                                                    // sends the frame for the log alone goes there
constexpr UINT WM_MACHINE_FINISHED = WM_APP + 29;   // wParam: the machine's result code
constexpr UINT WM_UNEXPECTED_DEVICE = WM_APP + 30;  // a contact found a device this program is not for
constexpr UINT WM_SETTINGS_TROUBLE = WM_APP + 31;   // lParam: text; the settings could not be kept
constexpr UINT WM_SERVER_CHECKED = WM_APP + 34;     // a serial server's reachability check ended

// Change messages of the model's values: one number per value, wParam the element index for
// arrays. The three firmware file values share one number.
constexpr UINT WM_FIRMWARE_STATUS = WM_APP + 100;
constexpr UINT WM_ACTIVE_PAGE = WM_APP + 101;
constexpr UINT WM_ADVANCED_MODE = WM_APP + 102;
constexpr UINT WM_COMMAND_CAPTION = WM_APP + 104;
constexpr UINT WM_COMMAND_TEXT = WM_APP + 105;
constexpr UINT WM_CONFIGURATION_FOLDER = WM_APP + 107;
constexpr UINT WM_DEVICE = WM_APP + 109;
constexpr UINT WM_FIRMWARE_FILES = WM_APP + 110;
constexpr UINT WM_FIRMWARE_FOLDER = WM_APP + 111;
constexpr UINT WM_FIRMWARE_LOAD_RETRY_LIMIT = WM_APP + 112;
constexpr UINT WM_MCU_REVISION = WM_APP + 113;
constexpr UINT WM_LOADER_FLAGS = WM_APP + 114;
constexpr UINT WM_LOAD_MCU = WM_APP + 115;
constexpr UINT WM_PROGRESS_POSITION = WM_APP + 116;
constexpr UINT WM_PROGRESS_RANGE = WM_APP + 117;
constexpr UINT WM_SERIAL_NUMBER = WM_APP + 118;
constexpr UINT WM_PORT = WM_APP + 119;
constexpr UINT WM_PORT_OPEN = WM_APP + 120;
constexpr UINT WM_PORT_SPEED = WM_APP + 121;
constexpr UINT WM_TRACE = WM_APP + 123;
constexpr UINT WM_VERBOSE_LOGGING = WM_APP + 124;
constexpr UINT WM_INITIALIZED = WM_APP + 125;
constexpr UINT WM_FTP_SERVER = WM_APP + 126;
constexpr UINT WM_HISTORY_FILE = WM_APP + 140;
constexpr UINT WM_RELEASE_NOTES_OFFERED = WM_APP + 147;
constexpr UINT WM_NETWORK_PORTS = WM_APP + 148;
constexpr UINT WM_CAPTURED_IMAGE = WM_APP + 250;
constexpr UINT WM_IMAGE_FOLDER = WM_APP + 251;
constexpr UINT WM_FPGA_REVISIONS = WM_APP + 252;
constexpr UINT WM_SVGA_REVISION = WM_APP + 254;
constexpr UINT WM_LOAD_FPGA = WM_APP + 255;
constexpr UINT WM_LOAD_SVGA = WM_APP + 256;

// Values below this in a text parameter are string ids.
constexpr LPARAM MAX_TEXT_ID = 0x10000;

// The text a reporting message carries: loads a string id, copies a pointed-to text.
std::string TextFromLParam(LPARAM lParam);

// Sends a reporting message whose text parameter points at `text` for the duration of the send.
LRESULT SendTextMessage(HWND hWnd, UINT msg, const std::string& text);
