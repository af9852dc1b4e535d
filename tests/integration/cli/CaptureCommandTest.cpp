/*
 * Runs j3cli's capture command as a child process against a simulated unit and judges it from
 * outside: exit code, stdout, stderr, the bitmap and the history record. The simulator starts
 * first in each test, because the port it reports goes into the command line. One run completes,
 * one loses its unit mid-transfer, and a table of runs is refused. Output paths lie in the scratch
 * home that the fixture empties before each test, so a leftover bitmap cannot sway an existence
 * check.
 */
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using CaptureCommandTest = CliFixture;

TEST_F(CaptureCommandTest, WritesTheScreenAsABitmapWithProgress) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--speed", "19200"});
    ASSERT_FALSE(port.empty());
    const std::string out = (home / "screen.bmp").string();
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"capture", "--port", port, "--out", out, "--json"}), 0) << cli.Stderr();
    ASSERT_TRUE(std::filesystem::exists(out)) << cli.Stderr();
    // Image.open reads little more than the header; load() decodes the pixels, so a bitmap with
    // missing rows makes Python fail, and RunPython expects exit code 0.
    EXPECT_EQ(RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                        "print(im.format, im.size[0], im.size[1])",
                        out),
              "BMP 480 272\n");
    const std::string size = std::to_string(std::filesystem::file_size(out));
    EXPECT_EQ(LastLine(cli.Stdout()), "{\"event\":\"result\",\"ok\":true,\"file\":\"" + out + "\",\"bytes\":" + size +
                                          ",\"width\":480,\"height\":272}");
    EXPECT_NE(cli.Stderr().find("Progress: 50%"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << cli.Stderr();
}

// A unit lost half-way through its picture: no file is written as if the screen were complete,
// and the failure is named with its code.
TEST_F(CaptureCommandTest, CaptureCutShortWritesNoFile) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--line-rate"});
    ASSERT_FALSE(port.empty());
    const std::string out = (home / "screen.bmp").string();
    CChildProcess cli;
    // Started without RunCli, which would wait for the command to end: the unit has to be killed
    // while the capture is still running.
    ASSERT_TRUE(cli.Start({J3CLI_PATH, "capture", "--port", port, "--out", out, "--json"}, env));
    bool pixelsArriving = false;
    // An empty line ends the loop without success. The comma in the 0 % pattern closes the number,
    // so only zero is passed over: 10 % reads "percent":10, and counts as pixels arriving.
    for (std::string line = cli.ReadLine(60000); !line.empty(); line = cli.ReadLine(60000)) {
        if (line.find("\"event\":\"progress\"") != std::string::npos &&
            line.find("\"percent\":0,") == std::string::npos) {
            pixelsArriving = true;
            break;
        }
    }
    ASSERT_TRUE(pixelsArriving) << cli.Stderr();
    // SIGKILL cannot be caught, so the simulator gets no chance to end the transfer in an orderly
    // way.
    sim.Signal(SIGKILL);  // the unit goes away mid-picture
    EXPECT_NE(cli.Wait(60000), 0) << cli.Stderr();
    EXPECT_FALSE(std::filesystem::exists(out));
    // One account of the loss, on every channel: not the system's "Input/output error".
    const std::string lost = "the unit or its cable was lost on " + port;
    EXPECT_NE(cli.Stderr().find("the screen capture failed: " + lost), std::string::npos) << cli.Stderr();
    EXPECT_EQ(cli.Stderr().find("Input/output error"), std::string::npos) << cli.Stderr();
    const std::string record = LastHistoryLine("capture");
    EXPECT_NE(record.find("\"end\":\"unit lost\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"text\":\"" + lost + "\""), std::string::npos) << record;
    EXPECT_EQ(cli.Stdout().find("\"ok\":true"), std::string::npos) << cli.Stdout();
}

// Every refusal leaves no file behind and says why on stderr.
TEST_F(CaptureCommandTest, RefusalsLeaveNoFileAndGiveTheReason) {
    struct Case {
        const char* name;
        std::vector<std::string> simOptions;
        std::string out;  // relative to the scratch home; empty: no --out
        int code;
        const char* reason;
    };
    // The missing option is a usage error and exits 2; the other two commands are well formed and
    // exit 1.
    const Case cases[] = {
        {"no --out", {}, "", 2, "--out FILE.bmp"},
        {"boot loader", {"--boot-loader"}, "screen.bmp", 1, "is not running its firmware"},
        {"missing folder", {}, "no/such/folder/screen.bmp", 1, "no/such/folder/screen.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        const std::string port = StartSim(sim, c.simOptions);
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = {"capture", "--port", port};
        // With an empty name this is the scratch home itself, which exists, hence the condition
        // around the check below.
        const std::filesystem::path out = home / c.out;
        if (!c.out.empty()) args.insert(args.end(), {"--out", out.string()});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args), c.code) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find(c.reason), std::string::npos) << cli.Stderr();
        EXPECT_EQ(cli.Stdout(), "");
        if (!c.out.empty()) {
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

}  // namespace
