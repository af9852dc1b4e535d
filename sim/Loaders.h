#pragma once
#include <memory>

#include "sim/SimUnit.h"

// The unit's loaders, each a protocol mode of its own.
// MCU boot loader: entered by "#LDM;" from running firmware, or at power-up when told to start in it.
std::unique_ptr<ISimMode> MakeMcuBootLoader(ISimUnit& unit);
// FPGA load: entered by "#LDF;" (the unit has already answered "D").
std::unique_ptr<ISimMode> MakeFpgaLoad(ISimUnit& unit);
// SVGA passthru and boot block: entered by "#LDS;" (the unit has already answered).
std::unique_ptr<ISimMode> MakeSvgaPassthru(ISimUnit& unit);
