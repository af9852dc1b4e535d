#pragma once
#include <string>

#include "model/Model.h"

// What the main window's status line says about the unit after a contact run.
std::string GetFirmwareStatusLine(CModel& model);
