#pragma once
#include <optional>
#include <string>
#include <vector>

#include "model/Model.h"
#include "serial/PortDiscovery.h"

// The Port page's rules, without widgets.

// The ports as the page lists them: alphabetically with numbers in their order (ttyUSB2 before
// ttyUSB10), letter case ignored (ties in byte order).
std::vector<SerialPortInfo> SortPortList(std::vector<SerialPortInfo> ports);

// Index of the name equal to `prefix`, else of the first that begins with it, letter case
// ignored; a prefix ending in a digit does not match a longer number (ttyUSB1 is not
// ttyUSB10). -1 when none does or the prefix is empty.
int FindPortItem(const std::vector<SerialPortInfo>& sortedPorts, const std::string& prefix);

// A list item: the device, what it is and its stable name, so a port can be told from the
// others before it is chosen: "/dev/ttyUSB0 — FTDI FT232R USB UART (by-id: usb-FTDI_...)".
std::string GetPortItemText(const SerialPortInfo& port, const std::string& stableName);

// The box the page shows when a contact run changes the firmware status: its text and icon
// (MB_ICON...); none while the port is closed.
struct PortOutcome {
    std::string text;
    UINT icon;
};
std::optional<PortOutcome> GetPortOutcome(CModel& model);
