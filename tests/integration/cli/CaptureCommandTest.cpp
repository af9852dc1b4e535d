/*
 * Runs j3cli capture against a simulated unit and checks what it leaves on disk and on its two
 * output streams. A successful capture must give a bitmap that an independent decoder accepts, a
 * JSON result that agrees with the file, and progress on stderr. The refusals each get a fresh
 * simulator and must leave stdout empty and no file behind.
 */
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
    // Image.open reads little more than the header; load() decodes the pixels, so a file cut short
    // makes the script fail and RunPython report it.
    EXPECT_EQ(RunPython("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                        "print(im.format, im.size[0], im.size[1])",
                        out),
              "BMP 480 272\n");
    // Taken from the file on disk, so the byte count in the JSON is held against what was really
    // written.
    const std::string size = std::to_string(std::filesystem::file_size(out));
    EXPECT_EQ(LastLine(cli.Stdout()), "{\"event\":\"result\",\"ok\":true,\"file\":\"" + out + "\",\"bytes\":" + size +
                                          ",\"width\":480,\"height\":272}");
    EXPECT_NE(cli.Stderr().find("Progress: 50%"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << cli.Stderr();
}

// Every refusal leaves no file behind and says why on stderr.
TEST_F(CaptureCommandTest, RefusalsLeaveNoFileAndGiveTheReason) {
    struct Case {
        const char* name;
        std::vector<std::string> simOptions;
        std::string out;  // relative to the scratch home; empty: no --out
        // 2 when the command line lacks an argument, 1 when the unit or the file system stands in
        // the way.
        int code;
        const char* reason;
    };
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
        // With an empty c.out this is the scratch home itself, which exists, so the path is used
        // and checked only when --out is given.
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
