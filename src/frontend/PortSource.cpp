/*
 * Supplies the system's serial ports and works out what changed between two listings.
 * ListPortChanges compares the listings by name in both directions, departures first and arrivals
 * after them, and DescribePortChanges keeps only the lines of its result.
 */
#include "frontend/PortSource.h"

#include <algorithm>

#include "serial/OpenError.h"
#include "serial/StablePortName.h"
#include "text/Format.h"
#include "text/StringTable.h"

std::vector<SerialPortInfo> CSystemPortSource::ListPorts() { return EnumerateSerialPortsDetailed(); }

std::string CSystemPortSource::GetStableName(const std::string& device) { return GetStablePortName(device); }

std::vector<std::string> CSystemPortSource::GetWatchedFolders() {
    // /dev for adapters, by-id because udev makes its links a moment after the node, the
    // advert folder for simulated units.
    return {"/dev", "/dev/serial/by-id", GetSimulatorAdvertFolder()};
}

namespace {

// An exact comparison: names that differ in letter case are different ports.
bool Lists(const std::vector<SerialPortInfo>& ports, const std::string& name) {
    return std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return p.name == name; });
}

}  // namespace

// Takes a fresh listing on each call. A listed name gives 0 without a look at the device; for
// another name the answer is CheckPortDevice's.
DWORD IPortSource::CheckPort(const std::string& name) { return Lists(ListPorts(), name) ? 0 : CheckPortDevice(name); }

std::vector<PortChange> ListPortChanges(const std::vector<SerialPortInfo>& before,
                                        const std::vector<SerialPortInfo>& after) {
    std::vector<PortChange> changes;
    // From ttyUSB0 and ttyUSB1 to ttyUSB1 and ttyUSB2, this loop reports ttyUSB0 gone and the next
    // reports ttyUSB2 come. A port replaced by another of the same name between listings gives no
    // change.
    for (const SerialPortInfo& p : before) {
        if (!Lists(after, p.name))
            changes.push_back(
                {p.name, false, Format(p.usb ? IDS_USB_ADAPTER_UNPLUGGED : IDS_PORT_DISAPPEARED, p.name)});
    }
    for (const SerialPortInfo& p : after) {
        if (!Lists(before, p.name))
            changes.push_back({p.name, true, Format(p.usb ? IDS_USB_ADAPTER_PLUGGED_IN : IDS_PORT_APPEARED, p.name)});
    }
    return changes;
}

std::vector<std::string> DescribePortChanges(const std::vector<SerialPortInfo>& before,
                                             const std::vector<SerialPortInfo>& after) {
    std::vector<std::string> lines;
    for (const PortChange& change : ListPortChanges(before, after)) lines.push_back(change.line);
    return lines;
}
