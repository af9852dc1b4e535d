/*
 * Checks that "j3cli ports --json" lists a running simulator, by parsing the output with Python
 * and comparing name, stable name and description.
 */
#include <fstream>
#include <string>

#include "CliFixture.h"

namespace {

using PortsCommandTest = CliFixture;

TEST_F(PortsCommandTest, JsonListsTheSimulatorWithItsDescription) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"ports", "--json"}), 0) << cli.Stderr();
    const auto file = home / "ports.json";
    std::ofstream(file) << cli.Stdout();
    // Other ports of the machine are skipped. The description is cut at its first comma or
    // bracket, leaving "Simulated J3", and a null stable name prints as "None".
    const std::string listed = RunPython(
        "import json, sys\n"
        "for p in json.load(open(sys.argv[1])):\n"
        "    if p['name'].startswith('/dev/pts/'):\n"
        "        print(p['name'], p['stableName'], p['description'].split(',')[0].split(' (')[0])\n",
        file.string());
    EXPECT_EQ(listed, port + " None Simulated J3\n");
}

}  // namespace
