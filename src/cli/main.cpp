#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Output.h"
#include "cli/Usage.h"

namespace {

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
    if (command == "ports") return RunPortsCommand(args);
    if (command == "status") return RunStatusCommand(args);
    if (command == "capture") return RunCaptureCommand(args);
    if (command == "config") return RunConfigCommand(args);
    if (command == "load") return RunLoadCommand(args);
    if (command == "check") return RunCheckCommand(args);
    if (command == "send") return RunSendCommand(args);
    if (command == "macro") return RunMacroCommand(args);
    if (command == "history") return RunHistoryCommand(args);
    if (command == "firmware" && !args.empty() && args[0] == "fetch")
        return RunFirmwareFetchCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "firmware" && !args.empty() && args[0] == "status")
        return RunFirmwareStatusCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    // One line that says what was wrong: the whole usage buried it (102 lines).
    if (command == "firmware")
        CliError(args.empty() ? "j3cli firmware: give fetch or status\n"
                              : "j3cli firmware: unknown subcommand \"%s\"; give fetch or status\n",
                 args.empty() ? "" : args[0].c_str());
    else
        CliError("j3cli: unknown command \"%s\"\n", command.c_str());
    std::fputs("Try 'j3cli --help'.\n", stderr);
    return kExitUsage;
}

// --help after a command (also "-h", or within "-jh") shows the usage as j3cli --help does.
bool AsksForHelp(const std::string& command, const std::vector<std::string>& args) {
    std::string name = command;
    std::vector<std::string> rest = args;
    if (FindCommand(name) == nullptr && !rest.empty() && FindCommand(name + " " + rest.front()) != nullptr) {
        name += " " + rest.front();
        rest.erase(rest.begin());
    }
    return FindCommand(name) != nullptr && CArguments(name, rest).Has("help");
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that stops early (`j3cli ... | head`) must not kill a job half done on the unit:
    // a write to the closed pipe fails instead, and the output ends there (FlushStdout).
    ::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        std::fputs(UsageText().c_str(), stderr);
        return kExitUsage;
    }
    if (all[0] == "--help" || all[0] == "-h" || AsksForHelp(all[0], {all.begin() + 1, all.end()})) {
        std::fputs(UsageText().c_str(), stdout);
        return kExitOk;
    }
    if (all[0] == "--version") {
        std::printf("j3cli %s\n", J3_VERSION_TEXT);
        return kExitOk;
    }
    const int code = ExitCodeWithFaults(Dispatch(all[0], {all.begin() + 1, all.end()}));
    FinishRun(code);
    return code;
}
