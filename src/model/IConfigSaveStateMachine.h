#pragma once
#include <cstdint>
#include <span>

#include "model/IStateMachine.h"

// Reads the unit's 4096-byte configuration memory into an image of its own, for the save dialog.
class IConfigSaveStateMachine : public IStateMachine {
public:
    // Begins a run; FALSE while one is in progress.
    virtual BOOL Start() = 0;
    // The image byte at address, followed by the image's following addresses; null from 0x1000 on.
    virtual const std::uint8_t* GetData(WORD address) const = 0;
};

constexpr DWORD kConfigMemorySize = 0x1000;

// The whole image of a finished save, for the configuration file; empty when there is none.
inline std::span<const std::uint8_t> SavedImage(const IConfigSaveStateMachine& machine) {
    const std::uint8_t* data = machine.GetData(0);
    return data != nullptr ? std::span<const std::uint8_t>(data, kConfigMemorySize) : std::span<const std::uint8_t>{};
}
