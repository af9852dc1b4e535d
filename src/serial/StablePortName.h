#pragma once
#include <string>

// The stable name of a serial device: the entry of byIdFolder (udev's /dev/serial/by-id) that
// links to it, as a full path; empty when there is none (built-in ports, pseudo-terminals).
std::string GetStablePortName(const std::string& device, const std::string& byIdFolder = "/dev/serial/by-id");

// A port as the user gave it, made into a name the port can open: a bare name found only in
// byIdFolder ("usb-FTDI_..._A50285BI-if00-port0") becomes its path there; anything else is kept.
std::string ResolveStablePortName(const std::string& name, const std::string& byIdFolder = "/dev/serial/by-id");
