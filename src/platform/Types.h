#pragma once
// Integral types and message numbers kept from the unit's original host platform, so the
// protocol and model code reads the same as its design documents.
#include <cstdint>

using BOOL = int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

// A window handle is an id in the window registry; 0 is no window.
using HWND = std::uint32_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_APP = 0x8000;

// Windows codes the logic names; system errors otherwise are errno values.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_TIMEOUT = 1460;

// Codes of this program for failures the system has no errno for. They lie above every errno
// value (Linux keeps those below 4096) so their texts can never be taken for a system's: the
// original platform's 13 for invalid data is EACCES here.
constexpr DWORD ERROR_INVALID_DATA = 0x0001000D;
// A folder, device node, FIFO or socket where a file's bytes were expected.
constexpr DWORD ERROR_NOT_REGULAR_FILE = 0x00010001;
// A serial port name that could lead outside the device folders, or an empty one.
constexpr DWORD ERROR_BAD_PORT_NAME = 0x00010002;
// A serial device server (rfc2217://host:port) whose host name does not resolve, that did not
// answer the set-up of the line in time, or that offers no serial port control.
constexpr DWORD ERROR_SERIAL_SERVER_NOT_FOUND = 0x00010003;
constexpr DWORD ERROR_SERIAL_SERVER_SILENT = 0x00010004;
constexpr DWORD ERROR_SERIAL_SERVER_NO_PORT_CONTROL = 0x00010005;

constexpr bool Failed(DWORD code) { return code != 0; }
