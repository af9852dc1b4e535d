#pragma once
#include <optional>
#include <string>
#include <vector>

#include "model/Model.h"
#include "serial/PortDiscovery.h"

// The Port page's rules, without widgets.

// The ports as the page lists them: alphabetically, letter case ignored (ties in byte order).
std::vector<SerialPortInfo> SortPortList(std::vector<SerialPortInfo> ports);

// Index of the first name that begins with `prefix`, letter case ignored; -1 when none does or
// the prefix is empty.
int FindPortItem(const std::vector<SerialPortInfo>& sortedPorts, const std::string& prefix);

// The box the page shows when a contact run changes the firmware status: its text and icon
// (MB_ICON...); none while the port is closed.
struct PortOutcome {
    std::string text;
    UINT icon;
};
std::optional<PortOutcome> GetPortOutcome(CModel& model);
