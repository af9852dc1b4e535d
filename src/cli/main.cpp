#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Version.h"
#include "cli/Commands.h"
#include "cli/Output.h"

namespace {

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "j3cli %s: the J3 Utility from a terminal\n"
                 "\n"
                 "usage: j3cli ports [--json]\n"
                 "       j3cli check FILE... [--json]\n"
                 "       j3cli status [--port P] [--timeout S] [--json] [--wire-log LOG] [--verbose] [--trace]\n"
                 "       j3cli capture --out FILE.bmp [--port P] [--timeout S] [--json] [--wire-log LOG] [--verbose]\n"
                 "                  [--trace]\n"
                 "       j3cli config save --out FILE [--port P] [--timeout S] [--json] [--wire-log LOG] [--verbose]\n"
                 "                  [--trace]\n"
                 "       j3cli config restore FILE [--force] [--port P] [--timeout S] [--json] [--wire-log LOG]\n"
                 "                  [--verbose] [--trace]\n"
                 "       j3cli load --mcu FILE.hex | --svga FILE.hex | --fpga SLOT=FILE.bin [--port P] [--timeout S]\n"
                 "                  [--json] [--wire-log LOG] [--verbose] [--trace]\n"
                 "       j3cli load ... --port P1 --port P2 ... | --all-ports\n"
                 "       j3cli send TEXT [--listen S] [--port P] [--timeout S] [--wire-log LOG] [--verbose]\n"
                 "                  [--trace]\n"
                 "       j3cli macro N [--listen S] [--port P] [--timeout S] [--wire-log LOG] [--verbose] [--trace]\n"
                 "       j3cli firmware fetch [--folder F] [--server URL] [--json] [--yes] [--trace]\n"
                 "       j3cli firmware status [--folder F] [--send-new] [--port P] [--timeout S] [--json]\n"
                 "                  [--wire-log LOG] [--verbose] [--trace]\n"
                 "\n"
                 "ports   lists the serial ports found (USB adapters, built-in ports, running j3sim units), each\n"
                 "        with its stable /dev/serial/by-id name and the adapter's description\n"
                 "check   checks firmware and configuration files as a load or restore would, without a unit:\n"
                 "        kind and revision from the name, HEX records, window, used end, reconciliation, CRC\n"
                 "status  opens the port (default: the Port setting of j3util), finds the unit and its line\n"
                 "        speed and prints its firmware status and revisions; status lines go to stderr\n"
                 "capture finds the unit as status does, then writes a picture of its screen to FILE.bmp\n"
                 "        (the unit must run its firmware); progress goes to stderr\n"
                 "config  save reads the unit's configuration memory into FILE; restore checks FILE whole,\n"
                 "        writes it into the unit and resets it (--force: even when FILE names another unit)\n"
                 "load    loads one firmware file into the unit and checks that the unit then reports the\n"
                 "        revision the file's name carries (j3m0136.hex is 01.36); SLOT is the FPGA slot, 0 to 4;\n"
                 "        with several --port, or --all-ports (every port whose unit answers as a J3), every unit\n"
                 "        is loaded at the same time and a table ends the run (exit 0 only when all succeeded)\n"
                 "send    finds the unit, writes TEXT exactly as given (no \";\" is added, nothing is purged) and\n"
                 "        prints what the unit sends back within --listen seconds (1), carriage returns left out\n"
                 "macro   sends macro N (1 to 16) of j3util's Command Tester as send does\n"
                 "firmware fetch copies the firmware files that are newer than the folder's (default: the\n"
                 "        FirmwareFolder setting) from the maker's FTP server (default: the FtpServer setting; a\n"
                 "        host or ftp://host:port/path) into the folder, as j3util's \"Check for New Files\" does;\n"
                 "        prints the files copied (--json: server, folder, copied, failed, result, error), the\n"
                 "        steps go to stderr; --yes creates a missing folder; Ctrl-C cancels (exit 130), leaving\n"
                 "        the folder as it was\n"
                 "firmware status finds the unit and prints, for the MCU, the SVGA and FPGA 0 to 4, the revision\n"
                 "        the unit runs beside the one the folder offers (default: the FirmwareFolder setting), as\n"
                 "        j3util's Firmware page shows them; --send-new then sends the newer ones in the order\n"
                 "        MCU, SVGA, FPGA 0 to 4, as \"Send All New Firmware to J3\" does (exit 0 only when every\n"
                 "        load and its revision check succeeded)\n"
                 "\n"
                 "Files are checked, and a file to write is checked to be writable, before the port is opened.\n"
                 "A port is a device (/dev/ttyUSB0, ttyUSB0) or its stable name, with or without\n"
                 "/dev/serial/by-id/ in front. --wire-log writes every byte each way, with its time and the\n"
                 "line speed, to LOG (LOG.<port> for each of several ports). --json on load, capture and config\n"
                 "gives a JSON-lines stream of events (status, contact, progress, retry) ending in a result.\n"
                 "--timeout limits the search for the unit (default 20 s): the contact, and every search a\n"
                 "task makes for the unit (after \"#LDM;\", after a reset); a task that follows ends on its own\n"
                 "time-outs\n"
                 "\n"
                 "exit codes: 0 a J3 answered and the command succeeded, 1 a query, a task, a file or the\n"
                 "            revision check failed, or the identity is unknown, 2 usage,\n"
                 "            3 no port, 4 the port could not be opened, 5 no answer within the time-out,\n"
                 "            6 another device than a J3 answered\n",
                 J3_VERSION_TEXT);
}

int Dispatch(const std::string& command, const std::vector<std::string>& args) {
    if (command == "ports") return RunPortsCommand(args);
    if (command == "status") return RunStatusCommand(args);
    if (command == "capture") return RunCaptureCommand(args);
    if (command == "config") return RunConfigCommand(args);
    if (command == "load") return RunLoadCommand(args);
    if (command == "check") return RunCheckCommand(args);
    if (command == "send") return RunSendCommand(args);
    if (command == "macro") return RunMacroCommand(args);
    if (command == "firmware" && !args.empty() && args[0] == "fetch")
        return RunFirmwareFetchCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    if (command == "firmware" && !args.empty() && args[0] == "status")
        return RunFirmwareStatusCommand(std::vector<std::string>(args.begin() + 1, args.end()));
    CliError("j3cli: unknown command \"%s\"\n", command.c_str());
    Usage(stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitUsage : kExitOk;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    const int code = Dispatch(command, args);
    FinishRun(code);
    return code;
}
