#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "support/ChildProcess.h"

namespace {

// An FPGA image the simulated unit takes: it reports the revision the image carries.
void WriteFpga(const std::string& path, int slot, const std::string& revision) {
    std::string image = "J3SLOT=" + std::to_string(slot) + " J3REV=" + revision + " ";
    image.resize(3 * 528, '\x3C');
    std::ofstream(path, std::ios::binary) << image;
}

using HistoryCommandTest = CliFixture;

// The records j3cli writes are read back by j3cli history as a script would: by the JSON
// module of Python, which also proves each line is one whole JSON object.
const char* const kJobs =
    "import json,sys\n"
    "for line in open(sys.argv[1]):\n"
    "    r=json.loads(line)\n"
    "    print(r['job'], r.get('part',''), r.get('end',''), r.get('port','')==r.get('port'), r['program'],"
    " 'sha256' in r, r.get('revisionAfter',''))\n";

}  // namespace

TEST_F(HistoryCommandTest, StatusAndALoadAreRecordedAndReadBackFilteredAsTableJsonAndCsv) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::string history = (home / ".local/share/Ulvanter/J3 Utility/history.jsonl").string();

    CChildProcess status;
    ASSERT_EQ(RunCli(status, {"status", "--port", port}), 0) << status.Stderr();
    CChildProcess again;
    ASSERT_EQ(RunCli(again, {"status", "-p", port}), 0) << again.Stderr();
    // A second contact with nothing changed adds nothing.
    EXPECT_EQ(Lines(RunPython(kJobs, history)), std::vector<std::string>{"contact  success True j3cli False "});

    const std::string fpga = (home / "j3f3_0142.bin").string();
    WriteFpga(fpga, 3, "01.42");
    CChildProcess load;
    ASSERT_EQ(RunCli(load, {"load", "--fpga", "3=" + fpga, "--port", port}), 0) << load.Stderr();
    const std::vector<std::string> jobs = Lines(RunPython(kJobs, history));
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[1], "load FPGA success True j3cli True 01.42");

    CChildProcess table;
    ASSERT_EQ(RunCli(table, {"history"}), 0) << table.Stderr();
    const std::vector<std::string> rows = Lines(table.Stdout());
    ASSERT_EQ(rows.size(), 3u) << table.Stdout();
    EXPECT_NE(rows[1].find("load FPGA 3"), std::string::npos) << "newest first: " << table.Stdout();
    EXPECT_NE(rows[1].find("j3f3_0142.bin"), std::string::npos) << table.Stdout();

    CChildProcess json;
    ASSERT_EQ(RunCli(json, {"history", "--json", "--since", "2000-01-01"}), 0) << json.Stderr();
    EXPECT_EQ(Lines(json.Stdout()).size(), 2u) << json.Stdout();
    CChildProcess future;
    ASSERT_EQ(RunCli(future, {"history", "--json", "--since", "2999-01-01"}), 0);
    EXPECT_EQ(future.Stdout(), "");
    CChildProcess csv;
    ASSERT_EQ(RunCli(csv, {"history", "--csv"}), 0);
    EXPECT_EQ(csv.Stdout().rfind("time,serialNumber,device,job,", 0), 0u) << csv.Stdout();
    CChildProcess bad;
    EXPECT_EQ(RunCli(bad, {"history", "--since", "yesterday"}), 2);
    EXPECT_NE(bad.Stderr().find("--since"), std::string::npos) << bad.Stderr();
}

TEST_F(HistoryCommandTest, NoHistoryWritesNothingAndAnotherFileIsUsedWhenNamed) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    CChildProcess quiet;
    ASSERT_EQ(RunCli(quiet, {"status", "--port", port, "--no-history"}), 0) << quiet.Stderr();
    EXPECT_FALSE(std::filesystem::exists(home / ".local/share/Ulvanter/J3 Utility/history.jsonl"));
    const std::string shop = (home / "shop/history.jsonl").string();
    CChildProcess named;
    ASSERT_EQ(RunCli(named, {"status", "--port", port, "--history", shop}), 0) << named.Stderr();
    CChildProcess read;
    ASSERT_EQ(RunCli(read, {"history", "--history", shop, "--json"}), 0);
    EXPECT_EQ(Lines(read.Stdout()).size(), 1u) << read.Stdout();
}

TEST_F(HistoryCommandTest, UnitsLoadedAtOnceAppendTheirRecordsWithoutMixingLines) {
    CChildProcess simA, simB, simC;
    const std::string a = StartSim(simA, {}), b = StartSim(simB, {}), c = StartSim(simC, {});
    const std::string fpga = (home / "j3f1_0150.bin").string();
    WriteFpga(fpga, 1, "01.50");
    CChildProcess load;
    ASSERT_EQ(RunCli(load, {"load", "--fpga", "1=" + fpga, "--port", a, "--port", b, "--port", c}), 0)
        << load.Stdout() << load.Stderr();
    const std::string history = (home / ".local/share/Ulvanter/J3 Utility/history.jsonl").string();
    const std::vector<std::string> jobs = Lines(RunPython(kJobs, history));
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "load FPGA success True j3cli True 01.50"), 3)
        << RunPython(kJobs, history);
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), "contact  success True j3cli False "), 3);
}

// A record is written by whoever can write the shared file: one whose fields held escape
// sequences sent them to the terminal of every "j3cli history" (OSC 52 wrote the reader's
// clipboard, BEL rang, CSI redrew the screen). The table shows them as \xNN; the JSON and CSV
// outputs are data and keep the record as it is.
TEST_F(HistoryCommandTest, TheTableShowsControlCharactersOfARecordEscapedNeverSendsThem) {
    const std::string history = (home / "shop.jsonl").string();
    std::ofstream(history, std::ios::binary)
        << "{\"time\":\"2026-12-18T10:00:00Z\\u001b[2J\",\"job\":\"load\",\"part\":\"MCU\\u0007\","
           "\"file\":\"/fw/j3m\\u001b]52;c;cm0gLXJmIH4=\\u0007.hex\",\"end\":\"failed\","
           "\"text\":\"bad\\u009b6n\\u007f\",\"device\":\"J3\\u001b]0;owned\\u001b\\\\\",\"serialNumber\":1}\n";
    CChildProcess table;
    ASSERT_EQ(RunCli(table, {"history", "--history", history}), 0) << table.Stderr();
    const std::string out = table.Stdout();
    for (const char control : {'\x1B', '\x07', '\x7F', '\r'})
        EXPECT_EQ(out.find(control), std::string::npos) << static_cast<int>(control) << ": " << out;
    EXPECT_EQ(out.find("\xC2\x9B"), std::string::npos) << out;
    for (const char* shown : {"2026-12-18T10:00:00Z\\x1B[2J", "J3\\x1B]0;owned\\x1B\\ 1", "load MCU\\x07",
                              "j3m\\x1B]52;c;cm0gLXJmIH4=\\x07.hex", "failed: bad\\xC2\\x9B6n\\x7F"})
        EXPECT_NE(out.find(shown), std::string::npos) << shown << " in " << out;
}

// A record that could not be written was said once for the contact's record and again for the
// job's, the JSON stream had no word of it, and the run ended 0 all the same. Now it is said once,
// is a "history" event, and --require-history fails the run with exit 1 after the job is done.
TEST_F(HistoryCommandTest, ARecordNotWrittenIsSaidOnceIsAnEventAndFailsTheRunWhenRequired) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::string folder = (home / "not-a-file").string();
    std::filesystem::create_directories(folder);
    const std::string said = "The service history \"" + folder + "\" could not be opened: Is a directory";
    const struct {
        std::vector<std::string> extra;
        int code;
    } cases[] = {{{}, 0}, {{"--json"}, 0}, {{"--require-history"}, 1}, {{"--require-history", "--json"}, 1}};
    int run = 0;
    for (const auto& c : cases) {
        const std::string out = (home / ("saved" + std::to_string(++run) + ".J3Config")).string();
        std::vector<std::string> args = {"config", "save", "-p", port, "--out", out, "--history", folder};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(c.extra.empty() ? "alone" : c.extra.front() + " " + c.extra.back());
        CChildProcess save;
        EXPECT_EQ(RunCli(save, args), c.code) << save.Stderr();
        EXPECT_TRUE(std::filesystem::exists(out)) << "the job itself goes on to its end";
        EXPECT_EQ(Count(save.Stderr(), said), 1u) << save.Stderr();
        const bool json = std::find(c.extra.begin(), c.extra.end(), "--json") != c.extra.end();
        EXPECT_EQ(Count(save.Stdout(), "{\"event\":\"history\",\"written\":false,\"error\":\"The service history"),
                  json ? 1u : 0u)
            << save.Stdout();
        if (json) {
            const std::string result =
                c.code == 0 ? "{\"event\":\"result\",\"ok\":true" : "{\"event\":\"result\",\"ok\":false";
            EXPECT_EQ(LastLine(save.Stdout()).rfind(result, 0), 0u) << save.Stdout();
        }
    }
    // Status prints one object: the fault is in it, and a required record fails it too.
    for (const bool required : {false, true}) {
        std::vector<std::string> args = {"status", "-p", port, "--json", "--history", folder};
        if (required) args.push_back("--require-history");
        CChildProcess status;
        EXPECT_EQ(RunCli(status, args), required ? 1 : 0) << status.Stderr();
        EXPECT_EQ(Count(status.Stderr(), said), 1u) << status.Stderr();
        const std::string object = status.Stdout();
        EXPECT_NE(object.find("\"historyError\":\"The service history \\\"" + folder), std::string::npos) << object;
        EXPECT_NE(object.find(required ? "\"ok\":false" : "\"ok\":true"), std::string::npos) << object;
    }
}

// A load or a restore refused before its first byte (a damaged file, a file gone) left no trace:
// the history showed nothing of what was tried. It is now a record that ended "refused", with the
// reason.
TEST_F(HistoryCommandTest, AJobRefusedBeforeAnyByteIsRecordedAsRefusedWithTheReason) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {});
    ASSERT_FALSE(port.empty());
    const std::string damaged = (home / "j3m0136.hex").string();
    std::ofstream(damaged) << ":0400000001020304F0\n:00000001FF\n";
    const std::string gone = (home / "j3s0220.hex").string();
    CChildProcess first, second, many;
    EXPECT_EQ(RunCli(first, {"load", "--mcu", damaged, "-p", port}), 1) << first.Stderr();
    EXPECT_EQ(RunCli(second, {"load", "--svga", gone, "-p", port}), 2) << second.Stderr();
    const std::string history = (home / ".local/share/Ulvanter/J3 Utility/history.jsonl").string();
    EXPECT_EQ(HistoryJobs(history),
              (std::vector<std::string>{"load MCU refused " + port, "load SVGA refused " + port}));
    // So is a restore's file.
    const std::string config = (home / "damaged.J3Config").string();
    std::ofstream(config) << "not a configuration\n";
    CChildProcess restore, restoreGone;
    EXPECT_EQ(RunCli(restore, {"config", "restore", config, "-p", port}), 1) << restore.Stderr();
    EXPECT_EQ(RunCli(restoreGone, {"config", "restore", config + ".gone", "-p", port}), 2) << restoreGone.Stderr();
    EXPECT_EQ(HistoryJobs(history),
              (std::vector<std::string>{"load MCU refused " + port, "load SVGA refused " + port,
                                        "config restore - refused " + port, "config restore - refused " + port}));
    // A load on many ports is refused once, and recorded for each port it was meant for.
    const std::string shop = (home / "shop.jsonl").string();
    EXPECT_EQ(RunCli(many, {"load", "--mcu", damaged, "-p", port, "-p", "/dev/j3-second", "--history", shop}), 1)
        << many.Stderr();
    EXPECT_EQ(Count(many.Stderr(), " cannot be loaded: "), 1u) << many.Stderr();
    EXPECT_EQ(HistoryJobs(shop),
              (std::vector<std::string>{"load MCU refused " + port, "load MCU refused /dev/j3-second"}));

    CChildProcess table;
    ASSERT_EQ(RunCli(table, {"history"}), 0) << table.Stderr();
    std::vector<std::string> rows = Lines(table.Stdout());
    ASSERT_EQ(rows.size(), 5u) << table.Stdout();
    for (const std::string& row : {rows[1], rows[2]}) EXPECT_NE(row.find("refused: "), std::string::npos) << row;
    rows.erase(rows.begin() + 1, rows.begin() + 3);  // the restores, newest first
    for (const auto& [row, file] : {std::pair{rows[1], "j3s0220.hex"}, std::pair{rows[2], "j3m0136.hex"}}) {
        EXPECT_NE(row.find(file), std::string::npos) << row;
        EXPECT_NE(row.find("  refused: "), std::string::npos) << row;
    }
    EXPECT_NE(rows[1].find("No such file or directory"), std::string::npos) << rows[1];
    // The reason is the one said on stderr.
    const std::string said = first.Stderr().substr(first.Stderr().find(" cannot be loaded: ") + 19);
    EXPECT_NE(rows[2].find("refused: " + said.substr(0, said.find('\n'))), std::string::npos) << rows[2] << "\n"
                                                                                              << first.Stderr();
}
