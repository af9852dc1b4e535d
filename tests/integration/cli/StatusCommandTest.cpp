/*
 * Runs the command-line program as a child process and checks what "status", and at the end
 * "ports", answer through the exit code, stdout and stderr. The port is a simulator started by
 * StartSim, a bare pseudo-terminal from OpenPty, a path that does not exist, or none at all.
 * Whatever stands behind the port has to be up before RunCli and stay up until the run is over, so
 * the simulator object or the master descriptor outlives the call. The outputs are then read from
 * the CChildProcess that RunCli filled.
 */
#include <gtest/gtest.h>
#include <sys/file.h>

#include <QJsonDocument>
#include <cstdlib>

#include "CliFixture.h"
#include "serial/PortLockFile.h"
#include "support/ChildProcess.h"
#include "support/HolderProcess.h"
#include "support/PortSettings.h"
#include "text/Format.h"

namespace {

// A pseudo-terminal whose far end nobody answers; returns the master, -1 on failure.
int OpenPty(std::string& slave) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return -1;
    // Both calls must succeed before the slave can be opened. On failure the master is closed
    // here, because the caller gets only -1 and has nothing left to close.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    // ptsname returns a pointer to a buffer that a later call may overwrite, so the name is copied
    // into the string at once. The caller now owns the master; closing it takes the slave away
    // too.
    slave = ptsname(master);
    return master;
}

using StatusCommandTest = CliFixture;

// The speed is passed as text because the same characters serve as the simulator's option, as part
// of the expected output and as the test's name.
class StatusAtSpeedTest : public StatusCommandTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StatusAtSpeedTest, FindsTheUnitAndPrintsItsRevisions) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--speed", GetParam(), "--mcu", "01.42", "--fpga", "3=02.07"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    const int code = RunCli(cli, {"status", "--port", port, "--json"});
    EXPECT_EQ(code, 0) << cli.Stderr();
    const std::string& out = cli.Stdout();
    EXPECT_NE(out.find("\"ok\":true"), std::string::npos) << out;
    EXPECT_NE(out.find("\"device\":\"J3\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"firmwareStatus\":3"), std::string::npos) << out;
    // The speed is joined on without quotes, so the JSON must hold it as a number: "speed":9600
    // passes, "speed":"9600" does not.
    EXPECT_NE(out.find(std::string("\"speed\":") + GetParam()), std::string::npos) << out;
    EXPECT_NE(out.find("\"mcu\":\"01.42\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"02.07\""), std::string::npos) << out;
    // With --json the readable status line still has to appear, but on stderr, apart from the
    // object on stdout.
    EXPECT_NE(cli.Stderr().find(std::string("J3 MCU revision 01.42. RS-232 speed ") + GetParam() + " bit/s."),
              std::string::npos)
        << cli.Stderr();
}

// The speed becomes the end of each test's name, as in .../38400. Test names allow only letters,
// digits and underscores, which plain digits satisfy.
INSTANTIATE_TEST_SUITE_P(AllSpeeds, StatusAtSpeedTest, ::testing::Values("38400", "19200", "9600", "4800"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(StatusCommandTest, SilentLineReportsAndFailsAtItsTimeout) {
    std::string slave;
    const int master = OpenPty(slave);
    ASSERT_GE(master, 0);
    CChildProcess cli;
    // A steady clock is not moved by changes to the system time, which could otherwise make the
    // wait look shorter or longer.
    const auto start = std::chrono::steady_clock::now();
    const int code = RunCli(cli, {"status", "--port", slave, "--timeout", "3"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(code, 5) << cli.Stderr();
    // Only the lower bound is checked: giving up early is an error, while a busy machine may take
    // longer than 3 s.
    EXPECT_GE(took, std::chrono::seconds(3));
    EXPECT_NE(cli.Stderr().find("J3 is not responding"), std::string::npos) << cli.Stderr();
    // Seeing the attempt at 19200 shows that the run went on past 38400, the speed tried first,
    // before its time ran out.
    EXPECT_NE(cli.Stderr().find("Attempting to contact J3 on port " + slave + " at 19200 bit/s"), std::string::npos);
    close(master);
}

// Verbose lines only when asked; trace lines with --trace, each status line still once.
TEST_F(StatusCommandTest, VerboseAndTraceLinesGoToStderrOnlyWhenAsked) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::string opening = "Opening Serial Port " + port + "\n";
    const std::string traced = "QueryRevisionState Send \"#RVM;\"\n";
    const std::string attempt = "Attempting to contact J3 on port " + port + " at 38400 bit/s\n";
    // Each case holds the options and how often the opening line and the traced query must appear.
    // For example, --verbose alone expects 1 and 0, so neither option may bring in the other's
    // lines.
    struct Case {
        std::vector<std::string> options;
        size_t verbose, trace;
    } cases[] = {{{}, 0, 0}, {{"--verbose"}, 1, 0}, {{"--trace"}, 0, 1}, {{"--verbose", "--trace"}, 1, 1}};
    for (const Case& c : cases) {
        std::vector<std::string> args = {"status", "--port", port};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args), 0) << cli.Stderr();
        const std::string& err = cli.Stderr();
        EXPECT_EQ(Count(err, opening), c.verbose) << err;
        EXPECT_EQ(Count(err, traced), c.trace) << err;
        // The attempt line belongs to neither option and must show in all four cases; more than
        // one attempt is allowed.
        EXPECT_GE(Count(err, attempt), 1u) << err;
    }
}

// Without an SVGA controller the unit leaves ten "#RVS;" unanswered, 10 s in all: a shorter
// time-out ends the run after the unit has answered, which is not "no answer".
TEST_F(StatusCommandTest, TimeoutAfterTheUnitAnsweredSaysSo) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--no-svga"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    // Exit code 1, not the 5 of a silent line: at 3 s the unit has already identified itself and
    // only the "#RVS;" queries are still open.
    EXPECT_EQ(RunCli(cli, {"status", "--port", port, "--timeout", "3"}), 1) << cli.Stderr();
    EXPECT_EQ(cli.Stderr().find("no answer"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("the J3 on " + port + " answered"), std::string::npos) << cli.Stderr();
}

TEST_F(StatusCommandTest, PortHeldByAnotherProgramGivesTheAccessDeniedLine) {
    std::string slave;
    const int master = OpenPty(slave);
    ASSERT_GE(master, 0);
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    // A flock lock belongs to this opening of the slave, so the child's own opening conflicts with
    // it. LOCK_NB makes the call fail at once instead of hanging the test.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", slave}), 4);
    EXPECT_NE(cli.Stderr().find("Serial port \"" + slave + "\" access denied"), std::string::npos) << cli.Stderr();
    close(held);
    close(master);
}

// minicom holding the port with only its lock file: j3cli opened the port under it. Now the
// open is refused and the line after "access denied" says which program holds the port.
TEST_F(StatusCommandTest, PortMarkedByAnotherProgramsLockFileNamesThatProgram) {
    std::string slave;
    const int master = OpenPty(slave);
    ASSERT_GE(master, 0);
    // A real process is needed because the expected message gives both its name, "sleep", and its
    // process number.
    CHolderProcess holder;
    ASSERT_TRUE(holder.Running());
    // j3cli looks in the system's lock folders; the mark goes where ours would.
    std::string mark;
    // Takes the first folder that accepts the file. The name is cleared after each failure, so an
    // empty mark after the loop means that no folder could be written.
    for (const std::string& folder : DefaultLockFolders()) {
        mark = folder + "/" + LockFileName(slave);
        // The number is right-aligned in ten characters and followed by a newline: 4321 becomes
        // six spaces and the four digits. The stream is a temporary, so the file is flushed and
        // closed before the program starts.
        if (std::ofstream(mark) << Format("%10d\n", static_cast<int>(holder.Pid()))) break;
        mark.clear();
    }
    if (mark.empty()) GTEST_SKIP() << "no writable lock folder here";
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", slave}), 4);
    EXPECT_NE(cli.Stderr().find("Serial port \"" + slave + "\" access denied"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find(slave + " is in use by sleep (process " + std::to_string(holder.Pid()) +
                                "). Close that program and try again."),
              std::string::npos)
        << cli.Stderr();
    // The mark lies in a system folder and would outlive the test. The checks above are EXPECTs,
    // so a failed one still gets here.
    std::filesystem::remove(mark);
    close(master);
}

// A job that fails gives the port back as it found it, as one that succeeds does.
TEST_F(StatusCommandTest, NoUnitOnThePortLeavesThePortAsItWasFound) {
    std::string slave;
    const int master = OpenPty(slave);
    ASSERT_GE(master, 0);
    const termios found = SetDistinctivePortSettings(slave, true);
    // Makes sure the distinctive settings really took hold; otherwise the comparison below could
    // pass without proving anything.
    ASSERT_EQ(cfgetospeed(&found), B9600);
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", slave, "--timeout", "1"}), 5) << cli.Stderr();  // no answer
    // Read while the master is still open, since the terminal and its settings last only as long
    // as that.
    const termios now = ReadPortSettings(slave);
    EXPECT_TRUE(SamePortSettings(found, now))
        << "found " << DescribePortSettings(found) << ", left " << DescribePortSettings(now);
    close(master);
}

// Once, also with --verbose, where the status line itself is shown (it came twice).
TEST_F(StatusCommandTest, MissingDeviceIsSaidToBeNotThereOnce) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--verbose"}}) {
        SCOPED_TRACE(options.empty() ? "plain" : options[0]);
        std::vector<std::string> args = {"status", "--port", "/dev/ttyJ3NOSUCH"};
        args.insert(args.end(), options.begin(), options.end());
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args), 4);
        EXPECT_EQ(Count(cli.Stderr(), "/dev/ttyJ3NOSUCH is not there (unplugged?)"), 1u) << cli.Stderr();
        EXPECT_EQ(Count(cli.Stderr(), "Error 0x00000002"), 0u) << cli.Stderr();
    }
}

// --json ends with one object on every way out, a failure's with its exit code and the message
// that told it; it printed nothing when the unit was not found.
TEST_F(StatusCommandTest, JsonGivesItsObjectOnEveryFailureToo) {
    std::string slave;
    const int master = OpenPty(slave);
    ASSERT_GE(master, 0);
    // The error text is only a part that the message must contain. The cases cover a missing
    // device, a silent line, a bad option value and no port at all, each with its own exit code.
    const struct {
        std::vector<std::string> args;
        int code;
        std::string error;
    } cases[] = {
        {{"--port", "/dev/ttyJ3NOSUCH"}, 4, "/dev/ttyJ3NOSUCH is not there (unplugged?)"},
        {{"--port", "/dev/ttyJ3NOSUCH", "--verbose"}, 4, "/dev/ttyJ3NOSUCH is not there (unplugged?)"},
        {{"--port", slave, "--timeout", "1"}, 5, "J3 is not responding"},
        {{"--port", slave, "--timeout", "x"}, 2, "--timeout"},
        {{}, 3, "no serial port"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"status", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // args[3] is the port path, after "status", "--json" and "--port". The case without
        // options has just two entries, hence the size check.
        SCOPED_TRACE(args.size() > 2 ? args[3] : "no port");
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args), c.code) << cli.Stderr();
        // The whole of stdout is parsed, and text before or after the object makes the parse fail,
        // so this also proves that nothing else was printed there.
        const QJsonDocument result = QJsonDocument::fromJson(QByteArray::fromStdString(cli.Stdout()));
        ASSERT_TRUE(result.isObject()) << cli.Stdout();
        // The default of true makes a missing "ok" fail the check instead of passing as false.
        EXPECT_FALSE(result["ok"].toBool(true));
        EXPECT_EQ(result["exitCode"].toInt(), c.code);
        EXPECT_NE(result["error"].toString().toStdString().find(c.error), std::string::npos) << cli.Stdout();
        EXPECT_EQ(result["firmware"].toString(), "unknown");
    }
    close(master);
}

TEST_F(StatusCommandTest, NoPortAnywhereIsAUsageLevelError) {
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status"}), 3);
    EXPECT_NE(cli.Stderr().find("--port"), std::string::npos) << cli.Stderr();
}

// A unit waiting in its boot loader counts as found: the exit code is 0 and both streams tell its
// state.
TEST_F(StatusCommandTest, UnitInItsBootLoaderIsReportedWaitingForFirmware) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--boot-loader"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", port}), 0) << cli.Stderr();
    EXPECT_NE(cli.Stdout().find("boot loader"), std::string::npos) << cli.Stdout();
    EXPECT_NE(cli.Stderr().find("J3 waiting for firmware load. RS-232 speed 38400 bit/s."), std::string::npos);
}

// Something answered, but with another identity, so the code is 6 and not the 5 of a line without
// an answer.
TEST_F(StatusCommandTest, OtherDeviceWarnsAndExitsWithItsOwnCode) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--identity", "MV3"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", port}), 6) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Connected device does not appear to be an Ulvanter J3"), std::string::npos);
}

// A time-out that is not a usable number is refused before any port is touched, rather than
// read as its leading digits or turned into no wait at all.
TEST_F(StatusCommandTest, UnusableTimeoutIsRefused) {
    for (const char* timeout : {"5x", "nan", "inf", "1e300", "0", "-3", ""}) {
        CChildProcess cli;
        // The device does not exist, and trying to open it would give exit code 4. Getting 2
        // therefore shows that the time-out was checked first.
        EXPECT_EQ(RunCli(cli, {"status", "--port", "/dev/ttyJ3NOSUCH", "--timeout", timeout}), 2) << timeout;
        EXPECT_NE(cli.Stderr().find("--timeout"), std::string::npos) << timeout << ": " << cli.Stderr();
    }
}

TEST_F(StatusCommandTest, PortsListsARunningSimulator) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"ports"}), 0) << cli.Stderr();
    // Looks only for the simulator's path, so other ports on the machine do not disturb the test.
    EXPECT_NE(cli.Stdout().find(port), std::string::npos) << cli.Stdout();
}

}  // namespace
