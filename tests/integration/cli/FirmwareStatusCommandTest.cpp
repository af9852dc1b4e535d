/*
 * Runs "j3cli firmware status" as a child process and judges it by its exit code, its printed
 * table or JSON, and its progress lines on stderr. NewerFolder() builds the firmware folder for
 * the first two tests inside the scratch home. StartSim() then gives the port the command is
 * pointed at, so the simulator has to be up before RunCli(). The first test only looks, the second
 * sends and reads the table again, and the last two show what stops a send: a folder without an
 * MCU file, and no folder at all.
 */
#include <filesystem>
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
        // The space in the folder name puts a path with a space through the command line, the
        // table heading and the JSON.
        const std::filesystem::path folder = home / "J3 firmware";
        std::filesystem::create_directories(folder);
        // The copy's name has to agree with the revision inside, because the send reads the
        // revision back: j3m0136.hex holds 01.37, so it becomes j3m0137.hex.
        std::filesystem::copy_file(kFixtures / "j3m0136.hex", folder / "j3m0137.hex");
        std::filesystem::copy_file(kFixtures / "j3s0220.hex", folder / "j3s0221.hex");
        std::filesystem::copy_file(kFixtures / "j3f2_0150.bin", folder / "j3f2_0151.bin");
        // No files for the other FPGAs are copied, which is what makes their rows say "Missing"
        // later.
        return folder;
    }
    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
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

TEST_F(FirmwareStatusCommandTest, FolderWithoutAnMcuFileSendsNothing) {
    const std::filesystem::path folder = home / "svga only";
    std::filesystem::create_directories(folder);
    // This file holds 02.21, newer than the installed SVGA 02.10, so it would be sent if the
    // missing MCU file did not rule out the whole send.
    std::filesystem::copy_file(kFixtures / "j3s0220.hex", folder / "j3s0221.hex");
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    // Exit code 1 does not mean empty output: the table is still printed, with the reason on its
    // last line, and stderr carries the error.
    EXPECT_EQ(RunCli(cli, {"firmware", "status", "--folder", folder.string(), "--send-new", "--port", port}), 1)
        << cli.Stderr();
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
