/*
 * Checks how j3cli judges files before it uses them, on good fixtures and on damaged, misnamed or
 * unreadable ones that MakeFiles puts in the scratch home. The first test runs the check command
 * on each file alone, then on all of them in one call, and compares exit codes, wording and JSON.
 * The second gives unusable files and targets to load, config and capture with a simulator
 * attached. It stops the simulator before reading its log, which must show no traffic from the
 * host.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

// Binary mode keeps line ends as they are, which the edits by position below rely on. A file that
// cannot be opened gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// child process opens it.
void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A configuration file as the utility writes it, its CRC from Python's zlib.
const char* kWriteConfiguration = R"(
import sys, zlib
lines = [b'*J3 Configuration saved on 2026-01-31 at 23:59:58', b'J3 Serial Number = 4711']
for a in range(0, 4096, 32):
    lines.append(b'MEM2 %02X %02X 20 ' % (a >> 8, a & 0xFF) + bytes((a + i) * 5 & 0xFF for i in range(32)).hex().upper().encode())
crc = ~zlib.crc32(b''.join(lines)) & 0xFFFFFFFF
lines.append(b'CRC32 = 0x%08X' % crc)
open(sys.argv[1], 'wb').write(b''.join(l + b'\r\n' for l in lines))
)";

class CheckCommandTest : public CliFixture {
protected:
    // The files the checks are shown on: the fixtures and damaged or misnamed copies of them.
    void MakeFiles() {
        // The script writes 128 records of 32 bytes, for addresses 0 to 4095. Its CRC covers the
        // lines joined without their CR LF and is stored inverted.
        RunPython(kWriteConfiguration, (home / "good.J3Config").string());
        std::string config = ReadAll(home / "good.J3Config");
        const size_t data = config.find("MEM2 08 00 20 ");
        ASSERT_NE(data, std::string::npos);
        // The searched text is 14 characters long, so data + 14 is the first data digit. At
        // address 0x0800 the byte is 2048 * 5 & 0xFF = 0, so its '0' becomes '1': still a hex
        // digit, and only the CRC can tell.
        config[data + 14] = config[data + 14] == '0' ? '1' : '0';
        WriteAll(home / "changed.J3Config", config);

        std::string hex = ReadAll(kFixtures / "j3m0136.hex");
        // The last digit of the first record's checksum, off by one.
        const size_t end = hex.find('\n');
        ASSERT_NE(end, std::string::npos);
        // end is the line feed; one step back is the last checksum digit, or a carriage return
        // that the next line skips.
        size_t last = end - 1;
        if (hex[last] == '\r') --last;
        hex[last] = hex[last] == '0' ? '1' : '0';
        // The name is a proper MCU name with its own revision, so the refusal must come from the
        // content.
        WriteAll(home / "j3m0137.hex", hex);
        // A reconciliation word written over the first word, checksum correct, so the image no
        // longer sums to zero.
        std::string reconciled = ReadAll(kFixtures / "j3m0136.hex");
        const size_t eof = reconciled.find(":00000001FF");
        ASSERT_NE(eof, std::string::npos);
        // Four bytes at 0x4000. The record's bytes add up to 04 + 40 + 01 = 0x45, and 0x100 - 0x45
        // gives the checksum 0xBB. It has to go before the end-of-file record, and after the data
        // it overwrites.
        reconciled.insert(eof, ":0440000001000000BB\n");
        WriteAll(home / "j3m0138.hex", reconciled);
        // Good content under a name that tells no kind, so the name alone causes the refusal.
        fs::copy_file(kFixtures / "j3m0136.hex", home / "firmware.hex");
        WriteAll(home / "j3f1_0100.bin", "");
        // Opening a FIFO for reading waits for a writer, so the command has to look at the file
        // type first.
        ASSERT_EQ(mkfifo((home / "j3m0141.hex").c_str(), 0600), 0);
    }
};

TEST_F(CheckCommandTest, EachFileIsJudgedByItsKindAndDamageIsNamed) {
    MakeFiles();
    struct Case {
        fs::path file;
        int code;
        // Pieces of text that must all be on stdout: this command prints its verdict there for
        // refused files too.
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {kFixtures / "j3m0136.hex",
         0,
         {"MCU firmware, revision 01.36", "window 0x00004000 to 0x00055800", "used up to 0x00004200",
          "reconciliation word 0x00CBBF0B (computed)", "passed"}},
        {kFixtures / "j3s0220.hex", 0, {"SVGA firmware, revision 02.20", "used up to 0x1D000600", "passed"}},
        {kFixtures / "j3f2_0150.bin", 0, {"FPGA image for slot 2, revision 01.50, 1000 bytes", "passed"}},
        {home / "good.J3Config", 0, {"configuration", "CRC-32 correct", "serial number 4711", "passed"}},
        {home / "j3m0137.hex", 1, {"refused", "Line 1, error code 0xE2000022", "checksum error"}},
        {home / "j3m0138.hex", 1, {"refused", "check sum is not zero"}},
        {home / "firmware.hex", 1, {"refused", "named for no kind of file"}},
        {home / "changed.J3Config", 1, {"refused", "altered"}},
        {home / "j3f1_0100.bin", 1, {"refused", "empty"}},
        {home / "j3m0141.hex", 1, {"refused", "is not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"check", c.file.string()}, 30000), c.code) << cli.Stderr();
        for (const std::string& text : c.said) EXPECT_NE(cli.Stdout().find(text), std::string::npos) << cli.Stdout();
    }
    // Together: every file gets its line, and one refusal fails the run.
    std::vector<std::string> args = {"check", "--json"};
    // The order of the arguments is the order of the lines expected from the script below.
    for (const Case& c : cases) args.push_back(c.file.string());
    CChildProcess all;
    EXPECT_EQ(RunCli(all, args, 30000), 1) << all.Stderr();
    // RunPython passes one path to its script, so the output travels through a file.
    WriteAll(home / "all.json", all.Stdout());
    // Kind and revision are expected for refused files as well, even the empty one and the FIFO,
    // as their names carry both. A dash stands for a line without a revision.
    EXPECT_EQ(RunPython("import json, sys\n"
                        "for line in open(sys.argv[1]):\n"
                        "    o = json.loads(line)\n"
                        "    print(o['file'].rsplit('/', 1)[-1], o['kind'], o['passed'], o.get('revision', '-'))\n",
                        (home / "all.json").string()),
              "j3m0136.hex mcu True 01.36\n"
              "j3s0220.hex svga True 02.20\n"
              "j3f2_0150.bin fpga True 01.50\n"
              "good.J3Config configuration True -\n"
              "j3m0137.hex mcu False 01.37\n"
              "j3m0138.hex mcu False 01.38\n"
              "firmware.hex unknown False -\n"
              "changed.J3Config configuration False -\n"
              "j3f1_0100.bin fpga False 01.00\n"
              "j3m0141.hex mcu False 01.41\n");
    // The counterpart of the mixed run: with several files, 0 means that all of them passed.
    CChildProcess good;
    EXPECT_EQ(RunCli(good, {"check", (kFixtures / "j3m0136.hex").string(), (home / "good.J3Config").string()}), 0);
}

// Nothing reaches the unit for a file or a target the command cannot use: the simulator's
// traffic log stays empty.
TEST_F(CheckCommandTest, RefusedFilesAndTargetsLeaveTheLineUntouched) {
    MakeFiles();
    // A folder with a bitmap's name, so only its type can be the reason for the refusal.
    fs::create_directories(home / "folder.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // The rows cover content, name, and name against option: "3=" asks for slot 3 while
    // j3f2_0150.bin is named for slot 2.
    const Case cases[] = {
        {{"load", "--mcu", (home / "j3m0137.hex").string()}, "checksum error"},
        {{"load", "--mcu", (home / "firmware.hex").string()}, "named for no kind of file"},
        {{"load", "--svga", (kFixtures / "j3m0136.hex").string()}, "named as MCU firmware, not as SVGA firmware"},
        {{"load", "--fpga", "3=" + (kFixtures / "j3f2_0150.bin").string()}, "named for FPGA slot 2, not slot 3"},
        {{"config", "restore", (home / "changed.J3Config").string()}, "altered"},
        {{"capture", "--out", (home / "missing" / "screen.bmp").string()}, "does not exist"},
        {{"capture", "--out", (home / "folder.bmp").string()}, "is a folder"},
        {{"config", "save", "--out", (home / "j3m0141.hex").string()}, "is not a regular file"},
    };
    // One simulator serves all the cases, so one look at its log afterwards covers every command.
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--verbose"});
    ASSERT_FALSE(port.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", port});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args, 30000), 1) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find(c.reason), std::string::npos) << cli.Stderr();
        EXPECT_EQ(cli.Stdout(), "");
    }
    // The log is read only after the simulator has ended, when nothing more can be added to it.
    sim.Signal(SIGTERM);
    EXPECT_EQ(sim.Wait(10000), 0);
    EXPECT_EQ(sim.Stderr().find("host->unit"), std::string::npos) << sim.Stderr();
    // A refused capture must not create the folder it found missing.
    EXPECT_FALSE(fs::exists(home / "missing"));
}

}  // namespace
