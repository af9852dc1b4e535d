#pragma once
#include <string>
#include <vector>

// Exit codes of j3cli, for scripts.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,  // the unit answered but a query failed or ran past the time-out, or the identity is unknown
    kExitUsage = 2,
    kExitNoPort = 3,      // no port given and none in the settings
    kExitOpenFailed = 4,  // the port could not be opened
    kExitNoAnswer = 5,    // nothing answered within the time-out
    kExitUnexpectedDevice = 6,
};

int RunPortsCommand(const std::vector<std::string>& args);
int RunStatusCommand(const std::vector<std::string>& args);
int RunCaptureCommand(const std::vector<std::string>& args);
int RunConfigCommand(const std::vector<std::string>& args);
int RunLoadCommand(const std::vector<std::string>& args);
int RunCheckCommand(const std::vector<std::string>& args);
int RunSendCommand(const std::vector<std::string>& args);
int RunMacroCommand(const std::vector<std::string>& args);
int RunFirmwareFetchCommand(const std::vector<std::string>& args);
int RunFirmwareStatusCommand(const std::vector<std::string>& args);
int RunHistoryCommand(const std::vector<std::string>& args);
