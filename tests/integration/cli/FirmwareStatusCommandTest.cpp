#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

// Built from the source directory given at compile time, so the tests find the files whatever
// folder they are run from.
const std::filesystem::path kFixtures = std::filesystem::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

class FirmwareStatusCommandTest : public CliFixture {
protected:
    // The fixtures carry revisions one above their names: copies named after what they carry,
    // each newer than what j3sim reports (MCU 01.35, SVGA 02.10, FPGA 2 01.03).
    std::filesystem::path NewerFolder() {
        const std::filesystem::path folder = home / "J3 firmware";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kFixtures / "j3m0136.hex", folder / "j3m0137.hex");
        std::filesystem::copy_file(kFixtures / "j3s0220.hex", folder / "j3s0221.hex");
        std::filesystem::copy_file(kFixtures / "j3f2_0150.bin", folder / "j3f2_0151.bin");
        return folder;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // "firmware status --send-new" from `folder` to a j3sim started with `simOptions`: the exit code.
    int SendNew(CChildProcess& cli, const std::filesystem::path& folder, std::vector<std::string> simOptions = {},
                int timeoutMs = 120000) {
        const std::string port = StartSim(m_sim, std::move(simOptions));
        EXPECT_FALSE(port.empty());
        return RunCli(cli, {"firmware", "status", "--folder", folder.string(), "--send-new", "--port", port},
                      timeoutMs);
    }

private:
    CChildProcess m_sim;
};

TEST_F(FirmwareStatusCommandTest, PrintsInstalledBesideAvailableAndWhatWouldBeSent) {
    const std::filesystem::path folder = NewerFolder();
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"firmware", "status", "--folder", folder.string(), "--port", port}), 0) << cli.Stderr();
    const std::string out = cli.Stdout();
    EXPECT_TRUE(Has(out, "Firmware folder: " + folder.string() + "\n")) << out;
    EXPECT_TRUE(Has(out, "MCU      01.35           01.37      yes\n")) << out;
    EXPECT_TRUE(Has(out, "SVGA     02.10           02.21      yes\n")) << out;
    // A unit item without a file in the folder is not newer, whatever its revision, so FPGA 1 says
    // "no" and stays out of the list of what would be sent.
    EXPECT_TRUE(Has(out, "FPGA 1   01.02           Missing    no\n")) << out;
    EXPECT_TRUE(Has(out, "FPGA 2   01.03           01.51      yes\n")) << out;
    EXPECT_TRUE(Has(out, "Send All New Firmware would send: MCU, SVGA, FPGA 2\n")) << out;

    CChildProcess json;
    ASSERT_EQ(RunCli(json, {"firmware", "status", "--folder", folder.string(), "--port", port, "--json"}), 0)
        << json.Stderr();
    // The path is joined in unescaped, so this comparison needs a scratch folder whose name holds
    // no quote or backslash.
    EXPECT_TRUE(Has(json.Stdout(), "{\"item\":\"FPGA 2\",\"installed\":\"01.03\",\"available\":\"01.51\",\"file\":\"" +
                                       (folder / "j3f2_0151.bin").string() + "\",\"newer\":true}"))
        << json.Stdout();
    EXPECT_TRUE(Has(json.Stdout(), "\"sendingPossible\":true,\"sendNew\":[\"MCU\",\"SVGA\",\"FPGA 2\"]}"))
        << json.Stdout();
}

// As "Send All New Firmware to J3": MCU, SVGA, FPGA 2 in order, the line at 38400 bit/s for the
// SVGA and FPGA loads and back at the unit's 19200 at the end, every revision read back.
TEST_F(FirmwareStatusCommandTest, SendNewLoadsTheNewerItemsInOrderAndChecksEachRevision) {
    const std::filesystem::path folder = NewerFolder();
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--speed", "19200", "--reset-ms", "300"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    // The command gets 280 s in place of the default wait, as three loads run one after the other
    // over the simulated line.
    ASSERT_EQ(RunCli(cli, {"firmware", "status", "--folder", folder.string(), "--send-new", "--port", port}, 280000), 0)
        << cli.Stderr();
    const std::string err = cli.Stderr();
    const std::vector<std::string> inOrder = {
        "Sending firmware file " + (folder / "j3m0137.hex").string() + " to MCU",
        "MCU firmware load is complete",
        "Change RS-232 speed to 38400 bit/s",
        "Sending firmware file " + (folder / "j3s0221.hex").string() + " to SVGA",
        "SVGA firmware load is complete",
        "Sending firmware file " + (folder / "j3f2_0151.bin").string() + " to FPGA 2",
        "FPGA 2 firmware load is complete",
        "Change RS-232 speed to 19200 bit/s",
        "Elapsed time: ",
    };
    // Each search starts where the last match ended, so a line that appears too early does not
    // count. The change to 38400 bit/s, for example, must come after "MCU firmware load is
    // complete". Other lines may stand between the expected ones.
    size_t at = 0;
    for (const std::string& line : inOrder) {
        const size_t found = err.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << err;
        at = found + line.size();
    }
    EXPECT_FALSE(Has(err, "Error code")) << err;
    // The view after the send: every item as the folder has it, nothing newer left.
    const std::string out = cli.Stdout();
    EXPECT_TRUE(Has(out, "MCU      01.37           01.37      no\n")) << out;
    EXPECT_TRUE(Has(out, "SVGA     02.21           02.21      no\n")) << out;
    EXPECT_TRUE(Has(out, "FPGA 2   01.51           01.51      no\n")) << out;
    // FPGA 3 had no file, so it keeps its installed 01.04 and the send leaves it alone.
    EXPECT_TRUE(Has(out, "FPGA 3   01.04           Missing    no\n")) << out;
    EXPECT_TRUE(Has(out, "Send All New Firmware: nothing is newer\n")) << out;
}

// A newer MCU file with a bad line was reported without its name, "sent", and the unit it left
// at status 0 then took the SVGA and FPGA loads again. Now nothing goes out and the unit keeps
// what it had.
TEST_F(FirmwareStatusCommandTest, SendNewWithARefusedMcuFileSendsNothingAndNamesTheFile) {
    const std::filesystem::path folder = NewerFolder();
    const std::string mcu = (folder / "j3m0137.hex").string();
    {
        std::ifstream in(mcu, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The checksum of line 5, its last hex digit before the line break, goes wrong.
        size_t at = 0;
        for (int line = 0; line < 5; ++line) at = text.find('\n', at) + 1;
        size_t last = at - 2;
        while (text[last] == '\r' || text[last] == '\n') --last;
        text[last] = text[last] == '0' ? '1' : '0';
        std::ofstream(mcu, std::ios::binary | std::ios::trunc) << text;
    }
    CChildProcess cli;
    EXPECT_EQ(SendNew(cli, folder), 1) << cli.Stderr();
    const std::string err = cli.Stderr();
    EXPECT_TRUE(Has(err, "The MCU firmware file \"" + mcu +
                             "\" cannot be sent: Line 5, error code 0xE2000022: intel hex line checksum error"))
        << err;
    EXPECT_TRUE(Has(err, "Nothing was sent; the unit was not changed.")) << err;
    EXPECT_FALSE(Has(err, "Sending firmware file")) << err;
    EXPECT_FALSE(Has(err, "verification failed")) << err;
    // The unit still reports what it ran before.
    const std::string out = cli.Stdout();
    EXPECT_TRUE(Has(out, "MCU      01.35           01.37      yes\n")) << out;
    EXPECT_TRUE(Has(out, "SVGA     02.10           02.21      yes\n")) << out;
}

// The unit lost halfway through the MCU load: the chain stops there, the SVGA the user did not
// get is named as not sent, and the end says the unit waits in its boot loader.
TEST_F(FirmwareStatusCommandTest, UnitLostDuringTheMcuLoadStopsTheChain) {
    const std::filesystem::path folder = NewerFolder();
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--fault", "hang-up-at=200"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"firmware", "status", "--folder", folder.string(), "--send-new", "--port", port}, 200000), 1)
        << cli.Stderr();
    const std::string err = cli.Stderr();
    EXPECT_TRUE(Has(err, "Sending firmware file " + (folder / "j3m0137.hex").string() + " to MCU")) << err;
    EXPECT_TRUE(Has(err, "Sending firmware to the J3 stopped at the MCU load.")) << err;
    EXPECT_TRUE(Has(err, "Not sent: SVGA, FPGA 2")) << err;
    EXPECT_TRUE(
        Has(err, "The MCU load did not finish: the unit stays in its boot loader; send the MCU firmware again."))
        << err;
    EXPECT_FALSE(Has(err, " to SVGA")) << err;
    EXPECT_FALSE(Has(err, " to FPGA 2")) << err;
    EXPECT_FALSE(Has(err, "Sending SVGA")) << err;
}

// The unit lost during the MCU load, by a hang-up or with j3sim killed: the read error is told
// once (the error box repeated the status line), and the send looks for the unit again as it
// ends, finds its port gone and says so once, naming the port (the search ran twice and its line
// came three times, once more from the command itself).
TEST_F(FirmwareStatusCommandTest, UnitLostDuringASendSaysOnceThatItsPortWentAndCannotBeOpened) {
    const std::filesystem::path folder = NewerFolder();
    struct Case {
        const char* name;
        std::vector<std::string> simOptions;
        bool kill;
    };
    const Case cases[] = {{"hang-up", {"--fault", "hang-up-at=200"}, false}, {"killed", {"--line-rate"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        const std::string port = StartSim(sim, c.simOptions);
        ASSERT_FALSE(port.empty());
        CChildProcess cli;
        ASSERT_TRUE(cli.Start(
            {J3CLI_PATH, "firmware", "status", "--folder", folder.string(), "--send-new", "--port", port}, env));
        if (c.kill) {
            ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
            sim.Signal(SIGKILL);
        }
        EXPECT_EQ(cli.Wait(200000), 1) << cli.Stderr();
        const std::string err = cli.Stderr();
        // One cause, one account: the unit or its cable lost, never the system's word for it.
        // (Only a reopen of a terminal still hung up may give the system's reason, see below.)
        EXPECT_EQ(Count(err, "Input/output error"), Count(err, "Unable to open serial port \"" + port + "\"")) << err;
        EXPECT_EQ(Count(err, "Bad file descriptor"), 0u) << err;
        EXPECT_EQ(Count(err, "access denied"), 0u) << err;
        EXPECT_EQ(Count(err, "Failed: MCU (the unit or its cable was lost on " + port + ")"), 1u) << err;
        const std::string record = LastHistoryLine("load");
        EXPECT_NE(record.find("\"end\":\"unit lost\""), std::string::npos) << record;
        EXPECT_NE(record.find("\"text\":\"the unit or its cable was lost on " + port + "\""), std::string::npos)
            << record;
        // The contact after the failed load finds the terminal gone (ENOENT) or, killed a moment
        // before, still there but hung up (EIO): either way it is said once.
        EXPECT_EQ(
            Count(err, port + " is not there (unplugged?)") + Count(err, "Unable to open serial port \"" + port + "\""),
            1u)
            << err;
        EXPECT_EQ(LastLine(err),
                  "j3cli firmware status: sending to the J3 on " + port + " failed for MCU; not sent: SVGA, FPGA 2")
            << err;
    }
}

TEST_F(FirmwareStatusCommandTest, FolderWithoutAnMcuFileSendsNothing) {
    const std::filesystem::path folder = home / "svga only";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kFixtures / "j3s0220.hex", folder / "j3s0221.hex");
    CChildProcess cli;
    EXPECT_EQ(SendNew(cli, folder), 1) << cli.Stderr();
    EXPECT_TRUE(Has(cli.Stderr(), "Firmware folder does not contain required J3 firmware files\n")) << cli.Stderr();
    EXPECT_TRUE(Has(cli.Stdout(), "Send All New Firmware: not possible (the folder has no MCU file)\n"))
        << cli.Stdout();
    EXPECT_FALSE(Has(cli.Stderr(), "Sending firmware file")) << cli.Stderr();
}

TEST_F(FirmwareStatusCommandTest, MissingFolderIsRefusedBeforeThePortIsOpened) {
    CChildProcess cli;
    // Both the folder and the port are missing, so the exit code tells which was looked at first:
    // 2 is a refused request, while a port that cannot be opened gives 4.
    EXPECT_EQ(RunCli(cli, {"firmware", "status", "--folder", (home / "nowhere").string(), "--port",
                           (home / "no-such-port").string()}),
              2)
        << cli.Stderr();
    EXPECT_TRUE(Has(cli.Stderr(), "the firmware folder \"" + (home / "nowhere").string() + "\" does not exist"))
        << cli.Stderr();
}

}  // namespace
