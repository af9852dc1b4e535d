#pragma once
#include "platform/Types.h"
#include "serial/NetworkPortName.h"

// A TCP connection to a serial server that is given up once timeoutMs has passed, however many
// addresses its name has: the socket (non-blocking, TCP_NODELAY), or -1 and the reason in error
// (ETIMEDOUT, ECONNREFUSED, ERROR_SERIAL_SERVER_NOT_FOUND for a name that does not resolve).
int ConnectToServer(const NetworkPortName& server, DWORD timeoutMs, DWORD& error);

// 0 when the server takes a connection within timeoutMs, which is closed again at once; else
// why not. Blocks the caller up to the bound (and the name's look-up): not for the GUI thread.
DWORD CheckServerReachable(const NetworkPortName& server, DWORD timeoutMs);
