#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

using ManyPortsTest = CliFixture;

// Four units loaded by one run, each on its own port; the third rejects a packet until the
// loader gives up. The table shows each outcome and the run fails for the one.
TEST_F(ManyPortsTest, FourUnitsLoadAtOnceAndTheTableShowsTheOneThatFailed) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    std::vector<std::unique_ptr<CChildProcess>> sims;
    std::vector<std::string> ports;
    const std::string log = (home / "wire.log").string();
    std::vector<std::string> args = {"load", "--mcu", (home / "j3m0137.hex").string(), "--wire-log", log};
    for (int i = 0; i < 4; ++i) {
        sims.push_back(std::make_unique<CChildProcess>());
        std::vector<std::string> options = {"--reset-ms", "300"};
        if (i == 2) options.insert(options.end(), {"--fault", "reject=5x20"});
        ports.push_back(StartSim(*sims.back(), options));
        ASSERT_FALSE(ports.back().empty());
        args.insert(args.end(), {"--port", ports.back()});
    }
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, args, 200000), 1) << cli.Stderr();
    const std::string& table = cli.Stdout();
    EXPECT_TRUE(std::regex_search(table, std::regex("^Port +Unit +Result +Revision +Time\n"))) << table;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(ports[i]);
        const std::string row =
            i == 2 ? ports[i] + " +J3 +failed +01\\.35 +[0-9.]+ s +j3cli load: .*Error code 0xE2000044: Retry limit"
                   : ports[i] + " +J3 +ok +01\\.37 +[0-9.]+ s";
        EXPECT_TRUE(std::regex_search(table, std::regex("\n" + row + "[^\n]*\n"))) << table;
        // Each port has its own wire log, and only its own line in it.
        std::ifstream in(log + "." + ports[i].substr(5).replace(3, 1, "_"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("open " + ports[i] + " at 38400 bit/s"), std::string::npos) << text.substr(0, 300);
        EXPECT_EQ(text.find("open /dev/", text.find("open /dev/") + 1), std::string::npos);
    }
}

// --all-ports takes every port whose unit answers as a J3, and a JSON stream marks each
// event with its port.
TEST_F(ManyPortsTest, AllPortsLoadsEveryJ3AndLeavesOtherDevicesAlone) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    CChildProcess first, second, other;
    const std::string a = StartSim(first, {"--reset-ms", "300"});
    const std::string b = StartSim(second, {"--reset-ms", "300", "--speed", "9600"});
    const std::string c = StartSim(other, {"--identity", "MV3", "--verbose"});
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"load", "--mcu", (home / "j3m0137.hex").string(), "--all-ports", "--timeout", "5", "--json"},
                     200000),
              0)
        << cli.Stderr();
    const fs::path stream = home / "stream.json";
    std::ofstream(stream) << cli.Stdout();
    EXPECT_EQ(RunPython("import json, sys\n"
                        "lines = [json.loads(l) for l in open(sys.argv[1])]\n"
                        "ports = sorted({o['port'] for o in lines[:-1]})\n"
                        "done = sorted(u['port'] + ' ' + u['revision'] for u in lines[-1]['units'] if u['ok'])\n"
                        "print(lines[-1]['event'], lines[-1]['ok'], len(ports), ' '.join(done))\n",
                        stream.string()),
              "result True 2 " + std::min(a, b) + " 01.37 " + std::max(a, b) + " 01.37\n")
        << cli.Stdout();
    // The other device was asked who it is, and nothing more.
    other.Signal(SIGTERM);
    EXPECT_EQ(other.Wait(10000), 0);
    EXPECT_EQ(other.Stderr().find("#LDM;"), std::string::npos) << other.Stderr();
}

// While it lives, the orphans of this test's children are its own: their ends can be waited for.
class CChildSubreaper {
public:
    CChildSubreaper() { EXPECT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    ~CChildSubreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// The parent of a many-ports run killed outright passes nothing on: each unit's j3cli died at
// its next write to the dead parent's pipe (SIGPIPE), recording nothing and leaving its unit in
// the boot loader mid-load. Each now sees its parent gone, cancels its load as SIGHUP does,
// records it and ends.
TEST_F(ManyPortsTest, ChildrenOfAKilledParentCancelTheirLoadsRecordThemAndEnd) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    const CChildSubreaper reaper;
    std::vector<std::unique_ptr<CChildProcess>> sims;
    std::vector<std::string> ports;
    const std::string history = (home / "history.jsonl").string();
    std::vector<std::string> args = {J3CLI_PATH,  "load", "--mcu", (home / "j3m0137.hex").string(),
                                     "--history", history};
    for (int i = 0; i < 3; ++i) {
        sims.push_back(std::make_unique<CChildProcess>());
        ports.push_back(StartSim(*sims.back(), {"--line-rate", "--reset-ms", "300"}));
        ASSERT_FALSE(ports.back().empty());
        args.insert(args.end(), {"--port", ports.back()});
    }
    CChildProcess cli;
    ASSERT_TRUE(cli.Start(args, env));
    for (const std::string& port : ports) ASSERT_TRUE(cli.WaitForStderr(port + ": Progress: ", 60000)) << cli.Stderr();
    cli.Signal(SIGKILL);
    ASSERT_EQ(cli.Wait(10000), 128 + SIGKILL);

    // The sims live on, so whatever ends now is one of the orphaned children.
    std::vector<int> codes;
    EXPECT_TRUE(WaitUntil(
        [&] {
            int status = 0;
            for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
                codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return codes.size() >= ports.size();
        },
        60000));
    EXPECT_EQ(codes, std::vector<int>(ports.size(), 128 + SIGHUP));
    std::vector<std::string> loads = LoadJobs(history), expected;
    for (const std::string& port : ports) expected.push_back("load MCU cancelled " + port);
    std::sort(loads.begin(), loads.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(loads, expected);
}

// A parent that died before its child could ask to hear of it: the child finds another parent
// than the one it was given, and cancels at once as on SIGHUP.
TEST_F(ManyPortsTest, AChildWhoseParentIsAlreadyGoneCancelsAtOnce) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    // The parent that has gone: a process that has ended.
    CChildProcess gone;
    ASSERT_TRUE(gone.Start({"/bin/true"}));
    const pid_t parent = gone.Pid();
    ASSERT_EQ(gone.Wait(10000), 0);
    CChildProcess child;
    std::vector<std::string> childEnv = env;
    childEnv.push_back("J3CLI_MANY_PORTS_PARENT=" + std::to_string(parent));
    ASSERT_TRUE(child.Start({J3CLI_PATH, "status", "-p", port, "--json", "--no-history"}, childEnv));
    EXPECT_EQ(child.Wait(30000), 128 + SIGHUP) << child.Stderr();
    EXPECT_NE(child.Stderr().find("was cancelled by SIGHUP"), std::string::npos) << child.Stderr();
}

}  // namespace

namespace {

using ManyPortsChecksTest = CliFixture;

// One port given twice, by any of its names, is refused before anything is sent: two loads
// would fight over one line and write one wire log.
TEST_F(ManyPortsChecksTest, SamePortGivenTwiceIsAUsageErrorAndNothingIsSent) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    const std::string link = (home / "by-id-link").string();
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--verbose", "--link", link});
    ASSERT_FALSE(port.empty());
    // "null" stands for the bare device names (ttyUSB0), which mean /dev/ttyUSB0.
    const std::vector<std::string> names[] = {
        {port, port}, {port, "/dev/./" + port.substr(5)}, {port, link}, {"/dev/null", "null"}};
    for (const auto& pair : names) {
        SCOPED_TRACE(pair[1]);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"load", "--mcu", (home / "j3m0137.hex").string(), "--port", pair[0], "--port", pair[1]},
                         30000),
                  2);
        EXPECT_NE(cli.Stderr().find("are the same port; give each port once"), std::string::npos) << cli.Stderr();
    }
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(10000), 0);
    EXPECT_EQ(sim.Stderr().find("=;"), std::string::npos) << sim.Stderr();
}

// Ports that cannot be opened end the run as one alone does, with exit code 4.
TEST_F(ManyPortsChecksTest, PortsThatCannotBeOpenedExitWithTheOpenFailureCode) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli,
                     {"load", "--mcu", (home / "j3m0137.hex").string(), "--port", "/dev/j3-none-a", "--port",
                      "/dev/j3-none-b"},
                     60000),
              4)
        << cli.Stdout() << cli.Stderr();
    EXPECT_TRUE(std::regex_search(
        cli.Stdout(), std::regex("\n/dev/j3-none-a +- +failed +- .*/dev/j3-none-a is not there \\(unplugged\\?\\)")))
        << cli.Stdout();
}

// An SVGA load's table gives the SVGA revision: the loaded one where it worked, the one the
// unit had where it failed (it showed the MCU's).
TEST_F(ManyPortsChecksTest, RevisionColumnShowsThePartThatWasLoaded) {
    fs::copy_file(kFixtures / "j3s0220.hex", home / "j3s0221.hex");
    CChildProcess good, bad;
    const std::string a = StartSim(good, {"--reset-ms", "300"});
    const std::string b = StartSim(bad, {"--reset-ms", "300", "--fault", "reject=2x20"});
    ASSERT_FALSE(a.empty() || b.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"load", "--svga", (home / "j3s0221.hex").string(), "--port", a, "--port", b}, 200000), 1)
        << cli.Stderr();
    EXPECT_TRUE(std::regex_search(cli.Stdout(), std::regex("\n" + a + " +J3 +ok +02\\.21 "))) << cli.Stdout();
    EXPECT_TRUE(std::regex_search(cli.Stdout(), std::regex("\n" + b + " +J3 +failed +02\\.10 "))) << cli.Stdout();
}

}  // namespace
