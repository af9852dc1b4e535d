#pragma once
#include <string>
#include <vector>

#include "platform/Types.h"
#include "serial/PortDiscovery.h"

// Where the Port page's list comes from: the system's ports, or a made-up list in tests.
class IPortSource {
public:
    virtual ~IPortSource() = default;
    // The ports present, in no particular order.
    virtual std::vector<SerialPortInfo> ListPorts() = 0;
    // The device's stable name (its /dev/serial/by-id link), empty when it has none.
    virtual std::string GetStableName(const std::string& device) = 0;
    // Folders whose entries come and go with the ports; watched so the list follows the
    // system without a Refresh. A folder that does not exist yet is watched once it does.
    virtual std::vector<std::string> GetWatchedFolders() = 0;
    // 0 when `name` is a port that can be tried (a typed path is checked before it is stored),
    // else why not: ERROR_BAD_PORT_NAME, ENOENT (not there), ENOTTY, ... By default a listed
    // port is there, and any other name is looked up as a device.
    virtual DWORD CheckPort(const std::string& name);
};

// The ports this computer has: sysfs, udev's by-id links and the simulated units' adverts.
class CSystemPortSource final : public IPortSource {
public:
    std::vector<SerialPortInfo> ListPorts() override;
    std::string GetStableName(const std::string& device) override;
    std::vector<std::string> GetWatchedFolders() override;
};

// A port that came or went between two listings, and the line that says so.
struct PortChange {
    std::string port;
    bool appeared = false;
    std::string line;
};
std::vector<PortChange> ListPortChanges(const std::vector<SerialPortInfo>& before,
                                        const std::vector<SerialPortInfo>& after);

// The lines for the ports that came and went between two listings, in list order:
// "USB serial adapter plugged in: /dev/ttyUSB1", "Serial port went away: /dev/pts/3", ...
std::vector<std::string> DescribePortChanges(const std::vector<SerialPortInfo>& before,
                                             const std::vector<SerialPortInfo>& after);
