#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ConfigCommandTest : public CliFixture {
protected:
    // A memory image in which no two neighbouring bytes are alike.
    static std::string Pattern() {
        std::string bytes(4096, '\0');
        // Each byte is 7 more than the one before, modulo 256: 3, 10, 17 and so on, with 255 at
        // index 36 followed by 6. The sequence repeats after 256 bytes, so a shift by fewer bytes
        // than that shows up.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
        return bytes;
    }

    // Saves the memory of a unit holding Pattern() to the returned file.
    std::filesystem::path SaveFromPatternedUnit() {
        const auto source = home / "source.mem";
        WriteAll(source, Pattern());
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--memory", source.string()});
        const auto saved = home / "saved.J3Config";
        CChildProcess cli;
        // Checked with EXPECT because this helper returns a value, and gtest's ASSERT macros need
        // a function returning void.
        EXPECT_EQ(RunCli(cli, {"config", "save", "--port", port, "--out", saved.string(), "--json"}), 0)
            << cli.Stderr();
        EXPECT_EQ(LastLine(cli.Stdout()),
                  "{\"event\":\"result\",\"ok\":true,\"file\":\"" + saved.string() + "\",\"bytes\":4096}");
        EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << cli.Stderr();
        return saved;
    }
};

TEST_F(ConfigCommandTest, SavedMemoryRestoresIntoAnotherUnitByteForByte) {
    const auto saved = SaveFromPatternedUnit();
    ASSERT_TRUE(std::filesystem::exists(saved));
    const auto target = home / "target.mem";
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--memory", target.string(), "--reset-ms", "500"});
    // If the target held the pattern already, the last comparison would pass without any restore.
    ASSERT_NE(ReadAll(target), Pattern());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"config", "restore", saved.string(), "--port", port}), 0) << cli.Stderr();
    EXPECT_NE(cli.Stdout().find("Restored " + saved.string()), std::string::npos) << cli.Stdout();
    // The simulator is still in scope here, so the restored bytes have to be in its file by the
    // time the command has returned.
    EXPECT_EQ(ReadAll(target), Pattern());
}

// The end of a save names the file it wrote, on the status line and in its JSON event, as the
// desktop's does (it said only "Configuration was saved").
TEST_F(ConfigCommandTest, SaveEndNamesTheFileItWrote) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--memory", (home / "unit.mem").string()});
    ASSERT_FALSE(port.empty());
    const std::string saved = (home / "unit.J3Config").string();
    CChildProcess plain;
    ASSERT_EQ(RunCli(plain, {"config", "save", "--port", port, "--out", saved}), 0) << plain.Stderr();
    EXPECT_NE(plain.Stderr().find("\nConfiguration saved to " + saved + "\n"), std::string::npos) << plain.Stderr();
    EXPECT_EQ(plain.Stderr().find("Configuration was saved"), std::string::npos) << plain.Stderr();
    EXPECT_EQ(plain.Stdout(), "Saved the 4096-byte configuration of the J3 on " + port + " to " + saved + "\n");

    CChildProcess json;
    ASSERT_EQ(RunCli(json, {"config", "save", "--port", port, "--out", saved, "--json"}), 0) << json.Stderr();
    EXPECT_NE(json.Stdout().find("{\"event\":\"status\",\"text\":\"Configuration saved to " + saved + "\"}\n"),
              std::string::npos)
        << json.Stdout();
}

// A file that fails its checks, or none at all, leaves the unit's memory as it was.
TEST_F(ConfigCommandTest, UnusableFilesAreRefusedBeforeTheUnitIsTouched) {
    const auto saved = SaveFromPatternedUnit();
    std::string text = ReadAll(saved);
    // One data digit changed: the file's checksum no longer holds.
    const size_t data = text.find("\nMEM2 00 20 20 ");
    ASSERT_NE(data, std::string::npos) << text;
    char& digit = text[data + 15];
    digit = digit == '0' ? '1' : '0';
    const auto damaged = home / "damaged.J3Config";
    WriteAll(damaged, text);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* reason;
    };
    // No file at all is a usage error (2), as it is for j3cli load; a file that fails its checks
    // failed (1). Both exited 1 here while load exited 2 for the same mistake.
    const Case cases[] = {
        {"damaged", {"config", "restore", damaged.string()}, 1, "altered after it was saved"},
        {"missing", {"config", "restore", (home / "none.J3Config").string()}, 2, "none.J3Config"},
        {"no file", {"config", "restore"}, 2, "give the configuration file"},
        // Opened for reading, a FIFO without a writer would hold the port for ever.
        {"fifo", {"config", "restore", (home / "pipe.J3Config").string()}, 2, "is not a regular file"},
        {"folder", {"config", "restore", (home / "folder.J3Config").string()}, 2, "folder.J3Config is a folder"},
    };
    ASSERT_EQ(::mkfifo((home / "pipe.J3Config").c_str(), 0600), 0);
    std::filesystem::create_directory(home / "folder.J3Config");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = home / "target.mem";
        WriteAll(target, std::string(4096, '\x5A'));
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--memory", target.string()});
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", port});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args, 30000), c.code) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("j3cli config restore: "), std::string::npos) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find(c.reason), std::string::npos) << cli.Stderr();
        if (c.code == 1) {
            // Said once, on the line that says the file was not restored (the reader's box
            // printed it on a line of its own first).
            const std::string& err = cli.Stderr();
            const size_t at = err.find(c.reason);
            EXPECT_EQ(err.find(c.reason, at + 1), std::string::npos) << err;
            const size_t lineStart = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
            EXPECT_EQ(err.compare(lineStart, 21, "j3cli config restore:"), 0) << err;
            EXPECT_NE(err.find("was not restored", lineStart), std::string::npos) << err;
        }
        EXPECT_EQ(cli.Stdout(), "");
        EXPECT_EQ(ReadAll(target), std::string(4096, '\x5A'));
    }
}

}  // namespace

// A restore that a silent unit ends: part-way, the unit holds a mix of old and new and the run
// says so everywhere; after the whole memory went in, only the wait for its restart timed out,
// which is said as a time-out, never as a cancel (nobody cancelled) nor as partly written.
TEST_F(ConfigCommandTest, RestoreEndedBySilenceSaysWhatTheUnitNowHolds) {
    const auto saved = SaveFromPatternedUnit();
    const std::string partly = "the unit's configuration is now partly written: restore the file again";
    const struct {
        const char* silentAfter;  // commands answered: the contact's nine, then the blocks
        int exitCode;
        const char* end;
        const char* words;
        bool partlyWritten;
    } cases[] = {
        {"20", 1, "partly written", "failed: Error code 0xE2000051: No response to Write EEPROM block", true},
        {"75", 5, "timed out", "timed out waiting for an answer to \"=;\" at any speed from the J3 after its reset",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.silentAfter);
        const auto target = home / (std::string("target") + c.silentAfter + ".mem");
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--memory", target.string(), "--reset-ms", "500", "--fault",
                                                std::string("silent-after=") + c.silentAfter});
        const std::string before = ReadAll(target);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"config", "restore", saved.string(), "--port", port, "--timeout", "2", "--json"}),
                  c.exitCode)
            << cli.Stderr();
        const std::string err = cli.Stderr();
        EXPECT_NE(err.find(c.words), std::string::npos) << err;
        EXPECT_EQ(err.find("cancel"), std::string::npos) << err;
        EXPECT_EQ(err.find(partly) != std::string::npos, c.partlyWritten) << err;
        const std::string json = LastLine(cli.Stdout());
        EXPECT_NE(json.find("\"ok\":false"), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("\"end\":\"") + c.end + "\""), std::string::npos) << json;
        const std::string record = LastHistoryLine("config restore");
        EXPECT_NE(record.find(std::string("\"end\":\"") + c.end + "\""), std::string::npos) << record;
        EXPECT_EQ(record.find(partly) != std::string::npos, c.partlyWritten) << record;
        sim.Signal(SIGTERM);
        sim.Wait(10000);
        const std::string after = ReadAll(target);
        if (c.partlyWritten) {
            EXPECT_NE(after, Pattern()) << "the restore did not end part-way";
            EXPECT_NE(after, before) << "nothing was written";
        } else {
            EXPECT_EQ(after, Pattern());
        }
    }
}
