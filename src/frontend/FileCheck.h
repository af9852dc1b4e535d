#pragma once
#include <string>

#include "platform/Types.h"

// What a firmware or configuration file is, and whether a load or restore could use it: the
// same reading and rules the loaders and the restore apply when they start, run offline.
struct FileCheck {
    enum class Kind { Unknown, Mcu, Svga, Fpga, Configuration };

    std::string path;
    Kind kind = Kind::Unknown;
    int slot = -1;                     // FPGA slot from the name
    WORD revision = 0;                 // from the name
    DWORD size = 0;                    // bytes in the file
    DWORD low = 0, high = 0;           // HEX: the address window the image fills
    DWORD usedEnd = 0;                 // HEX: address just past the used part, in whole blocks
    bool reconciliationGiven = false;  // MCU: the word at the window start came with the file
    DWORD reconciliation = 0;          // MCU: that word, or the one computed for it
    WORD serialNumber = 0xFFFF;        // configuration: the unit it was saved from, when named
    DWORD code = 0;                    // 0 when the file passed, else the reason's code (0 for a name rule)
    DWORD line = 0;                    // HEX: where the reader stopped
    std::string reason;                // empty when the file passed

    bool Passed() const { return reason.empty(); }
};

const char* KindName(FileCheck::Kind kind);
// "mcu", "svga", "fpga", "configuration" or "unknown".
const char* KindKey(FileCheck::Kind kind);

// The kind its name gives, with the FPGA slot.
FileCheck::Kind KindFromName(const std::string& path, int* slot);

// Reads the file whole and checks it as its name says; wanted (not Unknown) also requires the
// name to be of that kind (and, for FPGA, wantedSlot). Reports nothing itself.
FileCheck CheckFile(const std::string& path, FileCheck::Kind wanted = FileCheck::Kind::Unknown, int wantedSlot = -1);

// Whether a file the command will write can be written: the folder exists and takes a new
// file, and an existing target is a regular file that may be replaced. Empty when it can,
// else the reason.
std::string CheckWritableTarget(const std::string& path);
