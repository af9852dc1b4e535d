#include <fstream>
#include <string>

#include "CliFixture.h"
#include "serial/TermiosLink.h"

namespace {

struct PortsCommandTest : CliFixture {
    // One line per pseudo-terminal of the JSON list, by name: what the Python expression `row`
    // makes of its object p.
    std::string PtsRows(const std::string& json, const std::string& row) {
        const auto file = home / "ports.json";
        std::ofstream(file) << json;
        return RunPython(
            "import json, sys\n"
            "for p in sorted(json.load(open(sys.argv[1])), key=lambda p: p['name']):\n"
            "    if p['name'].startswith('/dev/pts/'):\n"
            "        print(" +
                row + ")\n",
            file.string());
    }
};

TEST_F(PortsCommandTest, JsonListsTheSimulatorWithItsDescription) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"ports", "--json"}), 0) << cli.Stderr();
    const std::string listed =
        PtsRows(cli.Stdout(), "p['name'], p['stableName'], p['description'].split(',')[0].split(' (')[0]");
    EXPECT_EQ(listed, port + " None Simulated J3\n");
}

// --find asks every port at once and marks the J3s; a port another program holds is not
// opened, and so is not one.
TEST_F(PortsCommandTest, FindMarksThePortsWhereAJ3AnswersAndLeavesAPortInUseAlone) {
    CChildProcess free, held;
    const std::string freePort = StartSim(free, {"--speed", "9600"});
    const std::string heldPort = StartSim(held, {});
    ASSERT_FALSE(freePort.empty());
    ASSERT_FALSE(heldPort.empty());
    CTermiosLinkFactory termios;
    DWORD error = 0;
    const auto inUse = termios.Open(heldPort, 0, error);
    ASSERT_NE(inUse, nullptr) << error;

    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"ports", "--find", "--json"}), 0) << cli.Stderr();
    const std::string marks = PtsRows(cli.Stdout(), "p['name'], p['j3']");
    const std::string a = freePort + " True\n", b = heldPort + " False\n";
    EXPECT_TRUE(marks == a + b || marks == b + a) << marks;

    CChildProcess text;
    ASSERT_EQ(RunCli(text, {"ports", "--find"}), 0) << text.Stderr();
    EXPECT_NE(text.Stdout().find(freePort + "\t-\t"), std::string::npos) << text.Stdout();
    EXPECT_NE(text.Stdout().find("\tJ3\n"), std::string::npos) << text.Stdout();
    EXPECT_NE(text.Stdout().find(heldPort + "\t-\t"), std::string::npos) << text.Stdout();
}

}  // namespace
