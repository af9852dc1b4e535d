#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "support/PortSettings.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct SignalCase {
    int signal;
    const char* name;
    int code;
};
// SIGHUP is a closed terminal or a dropped SSH session: it killed j3cli mid-load (129) with no
// record of the job.
const SignalCase kSignals[] = {{SIGINT, "SIGINT", 130}, {SIGTERM, "SIGTERM", 143}, {SIGHUP, "SIGHUP", 129}};

using InterruptTest = CliFixture;

// A load at wire speed stopped by a signal to j3cli's pid: the load is cancelled, the port
// closed (the wire log's last line), the job recorded as cancelled, and the exit code tells
// which signal it was. The unit is left as a cancel leaves it: in its boot loader, where the
// next command finds it.
TEST_F(InterruptTest, SignalCancelsASinglePortLoadAndClosesThePort) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--line-rate", "--reset-ms", "300"});
        ASSERT_FALSE(port.empty());
        const std::string log = (home / "wire.log").string();
        const std::string history = (home / (std::string(c.name) + ".jsonl")).string();
        CChildProcess cli;
        ASSERT_TRUE(cli.Start({J3CLI_PATH, "load", "--mcu", (home / "j3m0137.hex").string(), "-p", port, "--wire-log",
                               log, "--history", history},
                              env));
        ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(60000), c.code) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("was cancelled by " + std::string(c.name)), std::string::npos) << cli.Stderr();
        std::string text = ReadAll(log);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_TRUE(std::regex_search(text.substr(text.rfind('\n') + 1), std::regex("close at [0-9]+ bit/s$")))
            << text.substr(text.size() > 400 ? text.size() - 400 : 0);
        EXPECT_EQ(LoadJobs(history), std::vector<std::string>{"load MCU cancelled " + port});
        CChildProcess status;
        EXPECT_EQ(RunCli(status, {"status", "-p", port, "--no-history"}, 60000), 0) << status.Stderr();
        EXPECT_NE(status.Stdout().find("Firmware status: boot loader"), std::string::npos) << status.Stdout();
    }
}

// j3cli left the port raw at the unit's speed, also when a signal ended its job: the next
// program on it (a terminal, another tool) found it so. The settings it found are given back.
TEST_F(InterruptTest, SignalledLoadGivesThePortBackAsItWasFound) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    for (const SignalCase& c : {kSignals[1], kSignals[2]}) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--line-rate", "--reset-ms", "300"});
        ASSERT_FALSE(port.empty());
        const termios found = SetDistinctivePortSettings(port, false);
        ASSERT_EQ(cfgetospeed(&found), B9600);
        CChildProcess cli;
        ASSERT_TRUE(
            cli.Start({J3CLI_PATH, "load", "--mcu", (home / "j3m0137.hex").string(), "-p", port, "--no-history"}, env));
        ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
        const termios during = ReadPortSettings(port);
        EXPECT_EQ(cfgetospeed(&during), B38400);
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(60000), c.code) << cli.Stderr();
        const termios now = ReadPortSettings(port);
        EXPECT_TRUE(SamePortSettings(found, now))
            << "found " << DescribePortSettings(found) << ", left " << DescribePortSettings(now);
    }
}

// A signal to the parent of a many-ports load reaches every child: each cancels its load and
// ends, the table shows them cancelled, and the run exits as the signal says.
TEST_F(InterruptTest, SignalToAManyPortsLoadStopsEveryChildAndTablesThem) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    for (const SignalCase& c : kSignals) {
        SCOPED_TRACE(c.name);
        CChildProcess first, second;
        const std::string a = StartSim(first, {"--line-rate", "--reset-ms", "300"});
        const std::string b = StartSim(second, {"--line-rate", "--reset-ms", "300"});
        ASSERT_FALSE(a.empty() || b.empty());
        CChildProcess cli;
        ASSERT_TRUE(
            cli.Start({J3CLI_PATH, "load", "--mcu", (home / "j3m0137.hex").string(), "--port", a, "--port", b}, env));
        ASSERT_TRUE(cli.WaitForStderr(a + ": Progress: ", 60000)) << cli.Stderr();
        ASSERT_TRUE(cli.WaitForStderr(b + ": Progress: ", 60000)) << cli.Stderr();
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(60000), c.code) << cli.Stderr();
        for (const std::string& port : {a, b})
            EXPECT_TRUE(std::regex_search(cli.Stdout(), std::regex("\n" + port + " +J3 +cancelled +01\\.35 ")))
                << cli.Stdout();
    }
}

// A reader that stops after the first line closed the pipe under j3cli, and SIGPIPE killed it
// mid-load (141) with no record, the unit left in its boot loader. The output now ends there,
// and the load goes on to its end: recorded, exit 0, and the unit runs the new firmware.
TEST_F(InterruptTest, AReaderThatClosesStdoutEarlyEndsTheOutputNotTheLoad) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--reset-ms", "300"});
    ASSERT_FALSE(port.empty());
    const std::string history = (home / "history.jsonl").string();
    CChildProcess pipeline;
    // head takes the first event and ends; bash exits with j3cli's own code.
    ASSERT_TRUE(
        pipeline.Start({"/bin/bash", "-c", "\"$0\" \"$@\" | head -n 1; exit ${PIPESTATUS[0]}", J3CLI_PATH, "load",
                        "--mcu", (home / "j3m0137.hex").string(), "-p", port, "--json", "--history", history},
                       env));
    EXPECT_EQ(pipeline.Wait(120000), 0) << pipeline.Stderr();
    EXPECT_EQ(Count(pipeline.Stdout(), "\n"), 1u) << pipeline.Stdout();
    EXPECT_EQ(Count(pipeline.Stderr(), "j3cli: standard output was closed by the program reading it"), 1u)
        << pipeline.Stderr();
    EXPECT_EQ(LoadJobs(history), std::vector<std::string>{"load MCU success " + port});
    CChildProcess status;
    EXPECT_EQ(RunCli(status, {"status", "-p", port, "--no-history"}, 60000), 0) << status.Stderr();
    EXPECT_NE(status.Stdout().find("MCU revision:    01.37"), std::string::npos) << status.Stdout();
}

// Sending all new firmware stopped by a signal during its first load begins no further item
// and ends as a cancelled run (it went on to the next items and exited 1).
TEST_F(InterruptTest, SignalStopsSendingAllNewFirmware) {
    const fs::path folder = home / "J3 firmware";
    fs::create_directories(folder);
    fs::copy_file(kFixtures / "j3m0136.hex", folder / "j3m0137.hex");
    fs::copy_file(kFixtures / "j3s0220.hex", folder / "j3s0221.hex");
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--line-rate", "--reset-ms", "300"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    ASSERT_TRUE(
        cli.Start({J3CLI_PATH, "firmware", "status", "--send-new", "--folder", folder.string(), "-p", port}, env));
    ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(60000), 130) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("sending the new firmware on " + port + " was cancelled by SIGINT"), std::string::npos)
        << cli.Stderr();
}

// The unit cannot stop sending a picture. A capture that ended at the signal left the line
// busy for the rest of it: the next command found no unit ("not responding ... within 20 s").
// Now the cancelled capture takes the rest first and says so; a second signal stops the wait.
TEST_F(InterruptTest, CancelledCaptureTakesTheRestSoTheNextCommandFindsTheUnit) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--line-rate"});
    ASSERT_FALSE(port.empty());
    const std::string out = (home / "screen.bmp").string();
    {
        CChildProcess cli;
        ASSERT_TRUE(cli.Start({J3CLI_PATH, "capture", "--out", out, "-p", port}, env));
        ASSERT_TRUE(cli.WaitForStderr("Progress: 80%", 120000)) << cli.Stderr();
        cli.Signal(SIGINT);
        ASSERT_TRUE(cli.WaitForStderr("waiting for the J3 to finish sending", 60000)) << cli.Stderr();
        EXPECT_EQ(cli.Wait(60000), 130) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << "the rest was taken\n" << cli.Stderr();
        EXPECT_FALSE(fs::exists(out)) << "a cancelled capture writes no file";
    }
    CChildProcess status;
    ASSERT_TRUE(status.Start({J3CLI_PATH, "status", "-p", port}, env));
    EXPECT_EQ(status.Wait(60000), 0) << status.Stderr();

    CChildProcess cli;
    ASSERT_TRUE(cli.Start({J3CLI_PATH, "capture", "--out", out, "-p", port}, env));
    ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
    cli.Signal(SIGINT);
    ASSERT_TRUE(cli.WaitForStderr("signal again to stop waiting", 60000)) << cli.Stderr();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(60000), 130) << cli.Stderr();
    EXPECT_EQ(cli.Stderr().find("Progress: 100%"), std::string::npos) << "the second signal ended the wait\n"
                                                                      << cli.Stderr();
}

}  // namespace
