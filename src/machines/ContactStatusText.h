#pragma once
#include <string>

#include "model/Model.h"

// What the main window's status line says about the unit after a contact run.
std::string GetFirmwareStatusLine(CModel& model);
// Short name of a device model that answered the identity poll ("J3", "MV3", ...); empty for none.
std::string GetDeviceModelName(CModelBase::ULVANTERDEVICE device);
