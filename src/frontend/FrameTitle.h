#pragma once
#include <string>

#include "model/Model.h"

// The main window's title: the program title, " - S/N 01234" while the serial number is known,
// and " on <port> at <speed> bit/s", " on <port> closed" or " on <port>: went away" while a
// port is chosen.
std::string FormatFrameTitle(const std::string& programTitle, CModel& model);
