#pragma once
#include <optional>
#include <string>
#include <vector>

#include "frontend/PortSource.h"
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

// Index of the port named exactly `name`, letter case ignored; -1 when none is.
int FindPortByName(const std::vector<SerialPortInfo>& ports, const std::string& name);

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

// What a failure to open `port` means and what to do (the "Serial Port Error" box): the
// contact machine's last run, when it ended without opening that port; none otherwise.
std::optional<std::string> GetOpenFailureText(const CModel& model, const std::string& port);

// A port that came or went is news for the status line only when it is the port chosen, it
// came back, and nothing runs (whose own line the status line keeps); the rest goes to the
// log, and the list shows it.
bool IsStatusLineNews(const PortChange& change, const CModel& model);
