#pragma once
#include <string>
#include <vector>

#include "frontend/NetworkPortList.h"
#include "frontend/ServerReachability.h"

// The serial servers added in j3util's View > Options (its NetworkPorts setting, read only).
std::vector<NetworkPortEntry> ReadStoredNetworkPorts();

// The ports a search asks: the system's and the stored serial servers.
std::vector<std::string> ListPortsToAsk();

// Whether each server takes a connection, all checked at once with CServerReachability's bound.
std::vector<ServerReach> CheckStoredServers(const std::vector<NetworkPortEntry>& entries);
