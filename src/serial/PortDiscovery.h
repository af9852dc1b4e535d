#pragma once
#include <string>
#include <vector>

struct SerialPortInfo {
    std::string name;         // device path, e.g. /dev/ttyUSB0
    std::string description;  // USB manufacturer, product and serial number; the UART and its driver; or the
                              // simulator's process
    bool usb = false;         // a USB serial adapter (it can be unplugged)
};

// The serial ports present, in the order the system lists them (no sorting): tty class entries
// of sysfsRoot that belong to a device (built-in UARTs only when the hardware was found), then
// the pseudo-terminals that running simulated units advertise in simDir (empty: the default
// folder, $XDG_RUNTIME_DIR/j3sim or /tmp/j3sim-<uid>). Never fails: what cannot be read is left out.
std::vector<SerialPortInfo> EnumerateSerialPortsDetailed(const std::string& sysfsRoot = "/sys",
                                                         const std::string& simDir = "");

// Names only.
std::vector<std::string> EnumerateSerialPorts();

// The folder in which simulated units advertise their ports.
std::string GetSimulatorAdvertFolder();
