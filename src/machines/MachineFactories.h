#pragma once
#include "model/MachineFactory.h"

// The J3's machines, for the model's constructor: CModel model(settings, J3MachineFactory()).
IMachineFactory& J3MachineFactory();
