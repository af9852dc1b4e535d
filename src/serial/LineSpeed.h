#pragma once
#include "platform/Types.h"

// The unit's RS-232 speeds, in one table: the bit rate, the command that asks the unit to
// change to it, and the tty's speed constant. Everything that names a speed asks here.
struct LineSpeed {
    DWORD bitsPerSecond;
    const char* unitCommand;  // "BRn;"
    unsigned termiosSpeed;    // B4800, ... (speed_t)
};

// The table entry of a speed; null for a speed the unit cannot run at.
const LineSpeed* FindLineSpeed(DWORD bitsPerSecond);
inline bool IsUnitSpeed(DWORD bitsPerSecond) { return FindLineSpeed(bitsPerSecond) != nullptr; }
// The speed the search tries after `current`: 38400, 19200, 9600, 4800, then 38400 again. A
// unit found after a reset is usually back at its highest speed, so the search starts there.
DWORD NextSearchSpeed(DWORD current);

constexpr DWORD kHighestLineSpeed = 38400;
