#pragma once
#include <cstdint>
#include <functional>

#include "model/IStateMachine.h"

// Writes a saved configuration back into the unit's configuration memory, then resets the unit
// and brings the line back to the speed it had.
class IConfigRestoreStateMachine : public IStateMachine {
public:
    // Records one byte to be written; addresses from 0x1000 on are dropped. The address is wider
    // than 16 bits so that a data line running past 0xFFFF cannot wrap round to the start.
    virtual void SetByte(DWORD address, std::uint8_t value) = 0;
    // Begins a run; FALSE while one is in progress.
    virtual BOOL Start() = 0;
};

constexpr DWORD kConfigRestoreMemorySize = 0x1000;

// Where a configuration file reader hands its bytes: the machine's SetByte; empty for no machine.
inline std::function<void(DWORD, std::uint8_t)> RestoreSink(IConfigRestoreStateMachine* machine) {
    if (machine == nullptr) return {};
    return [machine](DWORD address, std::uint8_t value) { machine->SetByte(address, value); };
}
