#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using WireLogTest = CliFixture;

// A unit at 9600 bit/s: the log shows the polls at the speeds tried, each speed change, then
// the identity at the speed that found it, and the queries after it, in that order.
TEST_F(WireLogTest, ContactRunShowsPollsAnswersAndSpeedChangesInOrder) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--speed", "9600"});
    ASSERT_FALSE(port.empty());
    const std::string log = (home / "wire.log").string();
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", port, "--wire-log", log}), 0) << cli.Stderr();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // In these patterns the "+" before the text column repeats the space in front of it and is no
    // logged character: "3B +=;" accepts "3B", one or more spaces, then "=;". The leading number
    // varies from run to run, so just its characters are checked.
    const std::vector<std::regex> expected = {
        std::regex("^ *[0-9.]+  open " + port + " at 38400 bit/s$"),
        std::regex("^ *[0-9.]+   38400  >     2  3D 3B +=;$"),
        std::regex("^ *[0-9.]+  speed 38400 -> 19200 bit/s$"),
        std::regex("^ *[0-9.]+   19200  >     2  3D 3B +=;$"),
        std::regex("^ *[0-9.]+  speed 19200 -> 9600 bit/s$"),
        std::regex("^ *[0-9.]+    9600  >     2  3D 3B +=;$"),
        std::regex("^ *[0-9.]+    9600  <     2  4A 33 +J3$"),
        std::regex("^ *[0-9.]+    9600  >     4  54 54 30 3B +TT0;$"),
        std::regex("^ *[0-9.]+    9600  >     5  23 52 56 4D 3B +#RVM;$"),
        std::regex("^ *[0-9.]+    9600  <    10  23 52 56 4D 30 31 2E 33 35 3B +#RVM01.35;$"),
        std::regex("^ *[0-9.]+  close at 9600 bit/s$"),
    };
    // The index moves on a match alone, so other lines may stand between the expected ones.
    // Without the "J3" answer it would stay at 6, which the failure message then shows.
    size_t at = 0;
    for (const std::string& line : lines)
        if (at < expected.size() && std::regex_match(line, expected[at])) ++at;
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_EQ(at, expected.size()) << "line " << at << " of the expected ones not found in order:\n" << all;
}

}  // namespace

namespace {

using WireLogFaultTest = CliFixture;

// A wire log that cannot be written in full (a full disk) is told on stderr and fails the run,
// while the unit's job still runs to its end; it gave exit 0 and an empty log.
TEST_F(WireLogFaultTest, LogThatCannotBeWrittenInFullFailsTheRunAfterTheJob) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::string saved = (home / "unit.J3Config").string();
    const struct {
        std::vector<std::string> args;
        const char* done;  // what shows that the job ran
    } cases[] = {
        {{"status", "--port", port}, "Device:          J3"},
        {{"config", "save", "--out", saved, "--port", port}, "Saved the 4096-byte configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--wire-log", "/dev/full"});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args), 1) << cli.Stderr();
        EXPECT_NE(cli.Stdout().find(c.done), std::string::npos) << cli.Stdout();
        EXPECT_NE(cli.Stderr().find("the wire log /dev/full cannot be written in full: No space left on device"),
                  std::string::npos)
            << cli.Stderr();
    }
}

}  // namespace
