#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

using LoadCommandTest = CliFixture;

// The fixtures carry revisions one above the ones their names give; a copy named after what it
// carries passes the check at the end. One case per kind, so ctest runs them side by side; the
// fixture under its own name (the check must fail) is run in virtual time, through the same
// dialog run the command uses, in the front-end tests.
struct LoadCase {
    const char* name;
    const char* option;
    const char* fixture;
    const char* loadAs;
    const char* slotPrefix = "";  // before the file name: an FPGA's slot
    const char* revision;
};

class LoadEachKindTest : public CliFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadEachKindTest, LoadsAndVerifiesTheRevisionItsNameGives) {
    const LoadCase& c = GetParam();
    const std::filesystem::path file = home / c.loadAs;
    std::filesystem::copy_file(kFixtures / c.fixture, file, std::filesystem::copy_options::overwrite_existing);
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--reset-ms", "300"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    const int code = RunCli(cli, {"load", c.option, c.slotPrefix + file.string(), "--port", port, "--json"}, 240000);
    EXPECT_EQ(code, 0) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stdout().find(std::string("\"revision\":\"") + c.revision + "\""), std::string::npos) << cli.Stdout();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadEachKindTest,
    ::testing::Values(
        LoadCase{
            .name = "Mcu", .option = "--mcu", .fixture = "j3m0136.hex", .loadAs = "j3m0137.hex", .revision = "01.37"},
        LoadCase{
            .name = "Svga", .option = "--svga", .fixture = "j3s0220.hex", .loadAs = "j3s0221.hex", .revision = "02.21"},
        LoadCase{.name = "Fpga",
                 .option = "--fpga",
                 .fixture = "j3f2_0150.bin",
                 .loadAs = "j3f2_0151.bin",
                 .slotPrefix = "2=",
                 .revision = "01.51"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(LoadCommandTest, UnusableRequestsAreRefusedBeforeThePortIsOpened) {
    const std::string mcu = (kFixtures / "j3m0136.hex").string();
    const std::vector<std::vector<std::string>> cases = {
        {"load"},
        {"load", "--mcu", mcu, "--svga", mcu},
        {"load", "--fpga", "5=" + mcu},
        {"load", "--fpga", mcu},
        {"load", "--mcu", (home / "missing.hex").string()},
        {"load", "--mcu", "/dev/zero"},
        {"load", "--svga", home.string()},
        {"load", "--fpga", "0=" + (home / "j3f0_0102.bin").string()},  // a FIFO without a writer
    };
    ASSERT_EQ(::mkfifo((home / "j3f0_0102.bin").c_str(), 0600), 0);
    for (std::vector<std::string> args : cases) {
        SCOPED_TRACE(args.size() > 2 ? args[2] : "none");
        // No such port: a request that got as far as opening it would exit 4, not 2.
        args.insert(args.end(), {"--port", (home / "no-such-port").string()});
        CChildProcess cli;
        // A file that is opened waiting for a writer would never let the command end.
        EXPECT_EQ(RunCli(cli, args, 30000), 2) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("j3cli load: "), std::string::npos) << cli.Stderr();
        const bool special = args.size() > 4 && (args[2].starts_with("/dev/") || args[2].starts_with("0="));
        if (special) {
            EXPECT_NE(cli.Stderr().find("is not a regular file"), std::string::npos) << cli.Stderr();
        }
        if (args.size() > 4 && args[2] == home.string()) {
            EXPECT_NE(cli.Stderr().find("is a folder"), std::string::npos) << cli.Stderr();
        }
    }
}

// A unit that goes silent after the session's contact: the loader's own search for it would
// poll "=;" for ever. --timeout bounds it, and the run says which search gave up: timed out, in
// its words and its record, never "cancelled" (nobody cancelled).
TEST_F(LoadCommandTest, SearchForASilentUnitEndsAtTheTimeout) {
    struct Case {
        const char* silentAfter;  // commands the unit answers: the contact's nine, then the loader's
        const char* step;
    } cases[] = {
        {"9", "from the J3 at the start of the load"},
        {"10", "from the J3's boot loader after \"#LDM;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silentAfter);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--fault", std::string("silent-after=") + c.silentAfter});
        ASSERT_FALSE(port.empty());
        CChildProcess cli;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunCli(cli, {"load", "--mcu", (kFixtures / "j3m0136.hex").string(), "--port", port, "--timeout", "2"},
                         30000),
                  5)
            << cli.Stderr();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        const std::string err = cli.Stderr();
        EXPECT_NE(err.find("timed out waiting for an answer to \"=;\" at any speed " + std::string(c.step) + " on " +
                           port + " for 2 s"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("cancel"), std::string::npos) << err;
        const std::string record = LastHistoryLine("load");
        EXPECT_NE(record.find("\"end\":\"timed out\""), std::string::npos) << record;
        EXPECT_EQ(record.find("cancel"), std::string::npos) << record;
    }
}

}  // namespace
