#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

using OptionsTest = CliFixture;

// The long form with its value apart or after "=", the short forms apart, joined to their
// value or to each other: every spelling reaches the same unit and gives the same answer.
TEST_F(OptionsTest, EverySpellingOfAnOptionGivesTheSameRun) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::vector<std::vector<std::string>> spellings = {
        {"status", "--port", port, "--json", "--timeout", "5"},
        {"status", "--port=" + port, "--json", "--timeout=5"},
        {"status", "-p", port, "-j", "-t", "5"},
        {"status", "-p" + port, "-jt", "5"},
        {"status", "-j", "-v", "--timeout", "5", "-p", port},
    };
    for (const std::vector<std::string>& args : spellings) {
        SCOPED_TRACE(args[1] + " " + args[2]);
        CChildProcess cli;
        ASSERT_EQ(RunCli(cli, args, 60000), 0) << cli.Stderr();
        EXPECT_EQ(cli.Stdout().rfind("{\"port\":\"" + port + "\",\"device\":\"J3\",", 0), 0u) << cli.Stdout();
    }
}

// Help and version end at once with exit 0; a bad option is a usage error that names it, and
// nothing about a port is said when no port was ever open.
TEST_F(OptionsTest, HelpVersionAndUsageErrorsSayOnlyWhatTheyAre) {
    const struct {
        std::vector<std::string> args;
        int code;
        const char* out;  // start of stdout
        const char* err;  // the whole of stderr
    } cases[] = {
        {{"--help"}, 0, "j3cli ", ""},
        {{"load", "--help"}, 0, "j3cli ", ""},
        {{"status", "-jh"}, 0, "j3cli ", ""},
        {{"--version"}, 0, "j3cli ", ""},
        {{"status", "--bogus"}, 2, "", "j3cli status: unknown option \"--bogus\"\n"},
        {{"status", "-x"}, 2, "", "j3cli status: unknown option \"-x\"\n"},
        {{"status", "--port"}, 2, "", "j3cli status: option --port needs a value\n"},
        {{"status", "stray"}, 2, "", "j3cli status: unexpected argument \"stray\"\n"},
        {{"status", "--timeout", "0", "-p", "/dev/null"},
         2,
         "",
         "j3cli status: --timeout needs a number of seconds above 0 and up to 4294967, not \"0\"\n"},
        // An option that takes one value, given twice, was taken as its last value silently.
        {{"status", "--port", "/dev/ttyUSB0", "-p", "/dev/ttyUSB1"},
         2,
         "",
         "j3cli status: --port is given twice (\"/dev/ttyUSB0\" and \"/dev/ttyUSB1\"); give it once\n"},
        {{"capture", "--out", "a.bmp", "--out=b.bmp", "-p", "/dev/null"},
         2,
         "",
         "j3cli capture: --out is given twice (\"a.bmp\" and \"b.bmp\"); give it once\n"},
        {{"history", "--unit", "12345", "--unit", "54321"},
         2,
         "",
         "j3cli history: --unit is given twice (\"12345\" and \"54321\"); give it once\n"},
        {{"status", "-p", "/dev/null", "--history", "h.jsonl", "--no-history"},
         2,
         "",
         "j3cli status: give --history FILE or --no-history, not both\n"},
        {{"status", "-p", "/dev/null", "--require-history", "--no-history"},
         2,
         "",
         "j3cli status: give --require-history or --no-history, not both\n"},
        {{"status", "-p", "/dev/j3-no-such-port"},
         4,
         "",
         "j3cli status: /dev/j3-no-such-port is not there (unplugged?). Plug the adapter in again, or choose another "
         "port.\n"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += " " + arg;
        SCOPED_TRACE(line);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, c.args, 30000), c.code);
        EXPECT_EQ(cli.Stdout().rfind(c.out, 0), 0u) << cli.Stdout();
        EXPECT_EQ(cli.Stderr(), c.err);
    }
}

// Days the calendar does not have, and hours the clock does not, matched the pattern and were
// taken as texts to compare with.
TEST_F(OptionsTest, SinceTakesOnlyADayTheCalendarHasAtATimeTheClockHas) {
    for (const char* since : {"2026-02-30", "2026-13-45", "2025-02-29", "2026-00-10", "2026-12-18T24:00:00Z",
                              "2026-12-18T10:60", "2026-12-18T10:00:60Z"}) {
        SCOPED_TRACE(since);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"history", "--since", since}, 30000), 2);
        EXPECT_EQ(cli.Stderr(),
                  "j3cli history: --since takes a UTC date or time, 2026-12-18 or 2026-12-18T10:00:00Z, "
                  "not \"" +
                      std::string(since) + "\"\n");
    }
    for (const char* since : {"2028-02-29", "2026-12-31T23:59:59Z", "2026-01-01T00"}) {
        SCOPED_TRACE(since);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"history", "--since", since}, 30000), 0) << cli.Stderr();
    }
}

// A name that is not UTF-8 (any bytes make a file name) still gives valid UTF-8 JSON, with the
// bytes that are no character written as U+FFFD; Python's strict decoder reads every line.
TEST_F(OptionsTest, JsonStaysValidUtf8ForNamesThatAreNot) {
    const std::string name = (home / "j3m\xff\xfe.hex").string();
    std::ofstream(name) << ":00000001FF\n";
    const struct {
        std::vector<std::string> args;
        const char* member;
    } cases[] = {
        {{"check", "--json", name}, "file"},
        {{"load", "--mcu", J3_SOURCE_DIR "/tests/sim/loaders/fixtures/j3m0136.hex", "--json", "-p",
          "/dev/j3-\xff-port"},
         "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        CChildProcess cli;
        RunCli(cli, c.args, 30000);
        const fs::path out = home / "out.json";
        std::ofstream(out, std::ios::binary) << cli.Stdout();
        EXPECT_EQ(RunPython("import json, sys\n"
                            "o = [json.loads(l) for l in open(sys.argv[1], encoding='utf-8', errors='strict')][-1]\n"
                            "print('\\ufffd' in o['" +
                                std::string(c.member) + "'])\n",
                            out.string()),
                  "True\n")
            << cli.Stdout();
    }
}

}  // namespace
