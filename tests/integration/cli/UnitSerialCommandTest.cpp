#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "support/ChildProcess.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using UnitSerialCommandTest = CliFixture;

// The serial numbers of the records of a history, one line per record: "job serialNumber".
const char* const kSerials =
    "import json,sys\n"
    "for line in open(sys.argv[1]):\n"
    "    r=json.loads(line)\n"
    "    print(r['job'], r.get('serialNumber', '-'))\n";

}  // namespace

// Every command that talks to a unit takes --unit-serial and refuses a value that is no serial
// number, naming it, before any port is opened.
TEST_F(UnitSerialCommandTest, ABadValueIsAUsageErrorOnEveryUnitCommand) {
    const std::string file = (home / "x.J3Config").string();
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"capture", "--out", (home / "x.bmp").string()},
        {"config", "save", "--out", file},
        {"config", "restore", file},
        {"load", "--mcu", (home / "j3m0136.hex").string()},
        {"send", "TT0;"},
        {"macro", "1"},
        {"firmware", "status"},
    };
    for (const std::vector<std::string>& command : commands) {
        for (const char* bad : {"70000", "65535", "12a", "012345", ""}) {
            std::vector<std::string> args = command;
            args.insert(args.end(), {"--port", "/dev/null-never-opened", "--unit-serial", bad});
            CChildProcess cli;
            EXPECT_EQ(RunCli(cli, args), 2) << command[0] << " " << bad << ": " << cli.Stderr();
            EXPECT_NE(cli.Stderr().find("--unit-serial: \"" + std::string(bad) + "\" is not a serial number"),
                      std::string::npos)
                << cli.Stderr();
            EXPECT_EQ(cli.Stderr().find("/dev/null-never-opened"), std::string::npos) << cli.Stderr();
        }
    }
    CChildProcess twice;
    EXPECT_EQ(RunCli(twice, {"status", "--port", "/dev/null", "--unit-serial", "1", "--unit-serial", "2"}), 2);
    EXPECT_NE(twice.Stderr().find("--unit-serial is given twice"), std::string::npos) << twice.Stderr();
    // One number cannot name the units on several ports.
    CChildProcess many;
    EXPECT_EQ(RunCli(many, {"load", "--mcu", (home / "j3m0136.hex").string(), "--port", "/dev/a", "--port", "/dev/b",
                            "--unit-serial", "01234"}),
              2);
    EXPECT_NE(many.Stderr().find("--unit-serial names one unit"), std::string::npos) << many.Stderr();
    CChildProcess history;
    EXPECT_EQ(RunCli(history, {"history", "--unit", "99999"}), 2);
    EXPECT_NE(history.Stderr().find("--unit: \"99999\" is not a serial number"), std::string::npos) << history.Stderr();
}

// The number given names the unit in its configuration file and in every record, a restore of
// another unit's file is refused without --force, and history --unit finds the unit's records
// whether the number is written with its zeros or without.
TEST_F(UnitSerialCommandTest, TheNumberGoesIntoFileAndHistoryAndGuardsTheRestore) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--reset-ms", "500"});
    ASSERT_FALSE(port.empty());
    const std::string history = (home / ".local/share/Ulvanter/J3 Utility/history.jsonl").string();

    CChildProcess status;
    ASSERT_EQ(RunCli(status, {"status", "--port", port, "--unit-serial", "01234"}), 0) << status.Stderr();
    EXPECT_NE(status.Stdout().find("\nSerial number:   01234\n"), std::string::npos) << status.Stdout();
    CChildProcess json;
    ASSERT_EQ(RunCli(json, {"status", "--port", port, "--unit-serial", "1234", "--json"}), 0) << json.Stderr();
    EXPECT_NE(json.Stdout().find("\"serialNumber\":1234"), std::string::npos) << json.Stdout();

    const auto saved = home / "saved.J3Config";
    CChildProcess save;
    ASSERT_EQ(RunCli(save, {"config", "save", "--port", port, "--out", saved.string(), "--unit-serial", "01234"}), 0)
        << save.Stderr();
    EXPECT_NE(ReadAll(saved).find("\r\nJ3 Serial Number = 01234\r\n"), std::string::npos) << ReadAll(saved);

    // Another unit's number: nothing is written into the unit.
    const std::string log = (home / "wire.log").string();
    CChildProcess refused;
    EXPECT_EQ(RunCli(refused, {"config", "restore", saved.string(), "--port", port, "--unit-serial", "05678",
                               "--wire-log", log}),
              1);
    EXPECT_NE(refused.Stderr().find(saved.string() + " was saved from unit 01234, not from the J3 on " + port +
                                    " (unit 05678); nothing was written; give --force"),
              std::string::npos)
        << refused.Stderr();
    EXPECT_NE(ReadAll(log).find("#RVM;"), std::string::npos) << "the unit was asked";
    EXPECT_EQ(ReadAll(log).find("#EW"), std::string::npos) << "but nothing written";
    // What was tried is recorded, with both units.
    const std::string refusal = LastHistoryLine("config restore");
    EXPECT_NE(refusal.find("\"end\":\"refused\""), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\"fileSerialNumber\":1234"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\"serialNumber\":5678"), std::string::npos) << refusal;
    CChildProcess forced;
    EXPECT_EQ(RunCli(forced, {"config", "restore", saved.string(), "--port", port, "--unit-serial", "05678", "--force",
                              "--wire-log", log}),
              0)
        << forced.Stderr();
    EXPECT_NE(ReadAll(log).find("#EW"), std::string::npos);
    // The unit it came from, or a unit whose number nobody gave: no question.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--unit-serial", "01234"}, {}}) {
        std::vector<std::string> args = {"config", "restore", saved.string(), "--port", port};
        args.insert(args.end(), extra.begin(), extra.end());
        CChildProcess same;
        EXPECT_EQ(RunCli(same, args), 0) << same.Stderr();
    }

    // Each unit's first contact, and every job; a unit without a number is another one.
    EXPECT_EQ(
        Lines(RunPython(kSerials, history)),
        (std::vector<std::string>{"contact 1234", "config save 1234", "contact 5678", "config restore 5678",
                                  "config restore 5678", "config restore 1234", "contact -", "config restore -"}));
    for (const char* unit : {"01234", "1234"}) {
        CChildProcess found;
        ASSERT_EQ(RunCli(found, {"history", "--unit", unit, "--json"}), 0) << found.Stderr();
        EXPECT_EQ(Lines(found.Stdout()).size(), 3u) << unit << ": " << found.Stdout();
    }
    CChildProcess other;
    ASSERT_EQ(RunCli(other, {"history", "--unit", "5678"}), 0) << other.Stderr();
    EXPECT_EQ(Lines(other.Stdout()).size(), 4u) << "the header and the three records: " << other.Stdout();
}
