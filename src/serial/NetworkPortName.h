#pragma once
#include <cstdint>
#include <string>

#include "platform/Types.h"

// A serial port behind a serial device server: "rfc2217://host:port", an IPv6 address in
// brackets ("rfc2217://[fe80::1]:4001").
struct NetworkPortName {
    std::string host;  // without brackets
    std::uint16_t port = 0;

    // "127.0.0.1:4001", "[::1]:4001": how texts name the server.
    std::string Server() const;
};

// True for every name in the rfc2217:// form, well formed or not; such a name never reaches a
// device node.
bool IsNetworkPortName(const std::string& name);
// 0 and the parts, or ERROR_BAD_PORT_NAME and, in reason, what is wrong with the name ("No host
// is named: a serial server is rfc2217://host:port").
DWORD ParseNetworkPortName(const std::string& name, NetworkPortName& parts, std::string& reason);

// Why a name was refused with ERROR_BAD_PORT_NAME: what is wrong with a serial server's name,
// else what a port name may be.
std::string DescribeBadPortName(const std::string& name);

// What the loss of the port means in words: the server that dropped the connection for a
// network port, else the unit or its cable lost on the port.
std::string DescribePortLoss(const std::string& port);
