#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "frontend/NetworkPortList.h"
#include "support/TcpPorts.h"
#include "text/ErrorText.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An installation elsewhere on the PATH is not looked for: without this exact file the fixture
// skips its tests.
const fs::path kSer2net = "/usr/sbin/ser2net";
const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

// Debian's ser2net in the foreground, an RFC 2217 server on 127.0.0.1 for one device.
class CSer2net {
public:
    // Returns true only once the TCP port takes connections, so a caller may start j3cli straight
    // away. False means that the process did not start or was not listening within 10 seconds.
    bool Start(const fs::path& folder, const std::string& device, const std::vector<std::string>& env) {
        m_port = FreeTcpPort();
        const fs::path config = folder / "ser2net.yaml";
        // The rfc2217 option lets the client change the line's speed over the connection; 38400 is
        // only what the server opens the device with. The stream is a temporary, so the file is
        // flushed and closed at the end of this statement, before ser2net reads it.
        std::ofstream(config) << "connection: &unit\n"
                              << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << m_port << "\n"
                              << "  connector: serialdev," << device << ",38400n81,local\n";
        // With -n the server does not fork into the background, so it stays the process that
        // m_process started and the signal in Kill reaches it. The pid file goes into the test's
        // own folder.
        if (!m_process.Start(
                {kSer2net.string(), "-n", "-d", "-c", config.string(), "-P", (folder / "ser2net.pid").string()}, env))
            return false;
        // A started process is not yet a listening one, and a j3cli run in between would be
        // refused. The steady clock keeps the limit right if the system time is changed.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!IsListening(m_port)) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    std::string PortName() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }
    // The bare host and port, as the stored server list and j3cli's messages write it; PortName
    // puts the scheme in front for --port.
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    void Kill() { m_process.Signal(SIGKILL); }
    // Drains first, so that a failure message shows what the server has written up to now.
    std::string Stderr() {
        m_process.Drain();
        return m_process.Stderr();
    }

private:
    CChildProcess m_process;
    // 0 until Start has picked a port, so the names above mean something only after it.
    unsigned m_port = 0;
};

class SerialServerTest : public CliFixture {
protected:
    // GTEST_SKIP returns from here, so neither the base set-up nor the test body runs. This also
    // skips the tests that use no ser2net.
    void SetUp() override {
        if (!fs::exists(kSer2net)) GTEST_SKIP() << "ser2net is not installed (scripts/setup installs it)";
        CliFixture::SetUp();
    }
    // j3sim with the options, behind ser2net; the port name j3cli is given.
    std::string StartUnit(const std::vector<std::string>& simOptions) {
        // Either failure gives an empty name, which the tests assert on before they run j3cli.
        const std::string pty = StartSim(m_sim, simOptions);
        if (pty.empty() || !m_server.Start(home, pty, env)) return {};
        return m_server.PortName();
    }

    // The servers j3util's View > Options stores, in its settings file, as QSettings writes a
    // text with tabs and line breaks.
    void StoreServers(const std::vector<NetworkPortEntry>& entries) {
        // A raw line break would end the value in the settings file, so a tab between a and b is
        // stored as the four characters a, \, t, b. Nothing else is escaped: entries must hold no
        // quotes or backslashes.
        std::string stored;
        for (const char c : FormatNetworkPortList(entries))
            stored += c == '\t' ? "\\t" : c == '\n' ? "\\n" : std::string(1, c);
        // An output stream creates no folders, so they are made first. Opening the file truncates
        // it, so a second call replaces the list.
        fs::create_directories(home / ".config/Ulvanter");
        std::ofstream(home / ".config/Ulvanter/J3 Utility.conf") << "[General]\nNetworkPorts=\"" << stored << "\"\n";
    }
    // The unit is then reached through its server alone, as in an installation: the simulator's
    // own terminal is not listed.
    void Unadvertise() { fs::remove_all(home / "run/j3sim"); }

    // Members, not locals of StartUnit, because both processes must outlive that call. The server
    // is declared last and so is destroyed first, before the simulator whose terminal it uses.
    CChildProcess m_sim;
    CSer2net m_server;
};

struct SpeedCase {
    // Becomes the end of the test's name, so GoogleTest allows only letters, digits and
    // underscores in it.
    const char* name;
    std::vector<std::string> simOptions;
    const char* speedLine;
};

class SerialServerSpeedTest : public SerialServerTest, public ::testing::WithParamInterface<SpeedCase> {};

// The speed search changes the line through the server: at 9600 bit/s the unit only answers once
// the server has really set its line to it.
TEST_P(SerialServerSpeedTest, StatusFindsTheUnitThroughTheServer) {
    // The server opens its line at 38400 in both cases, so At9600 passes only if j3cli's change of
    // speed gets through to the device.
    const std::string port = StartUnit(GetParam().simOptions);
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"status", "--port", port}, 60000), 0) << cli.Stderr() << m_server.Stderr();
    EXPECT_NE(cli.Stdout().find("Port:            " + port + "\n"), std::string::npos) << cli.Stdout();
    EXPECT_NE(cli.Stdout().find(GetParam().speedLine), std::string::npos) << cli.Stdout();
    EXPECT_NE(cli.Stdout().find("Firmware status: running"), std::string::npos) << cli.Stdout();
}

INSTANTIATE_TEST_SUITE_P(Speeds, SerialServerSpeedTest,
                         ::testing::Values(SpeedCase{"At38400", {}, "Line speed:      38400 bit/s\n"},
                                           SpeedCase{"At9600", {"--speed", "9600"}, "Line speed:      9600 bit/s\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every command that talks to a unit takes a serial server's name as its port.
TEST_F(SerialServerTest, EveryUnitCommandTakesTheServerAsItsPort) {
    const std::string port = StartUnit({"--reset-ms", "300"});
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    // Stays empty: firmware status must still end with 0 when the folder holds no firmware.
    const std::string folder = (home / "firmware").string();
    fs::create_directories(folder);
    const std::vector<std::vector<std::string>> commands = {
        {"send", "AI;"},
        {"capture", "--out", (home / "screen.bmp").string()},
        {"config", "save", "--out", (home / "unit.cfg").string()},
        {"firmware", "status", "--folder", folder},
    };
    for (std::vector<std::string> args : commands) {
        SCOPED_TRACE(args[0]);
        args.insert(args.end(), {"--port", port});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, args, 120000), 0) << cli.Stderr();
        EXPECT_EQ(cli.Stderr().find("Unable to open serial port"), std::string::npos) << cli.Stderr();
    }
    EXPECT_TRUE(fs::exists(home / "screen.bmp"));
    EXPECT_TRUE(fs::exists(home / "unit.cfg"));
}

TEST_F(SerialServerTest, AnMcuLoadSucceedsThroughTheServer) {
    const fs::path file = home / "j3m0137.hex";
    // The fixture carries revision 01.37 despite its name, and the check after a load goes by the
    // file's name. Under the name j3m0136.hex the load would end as failed.
    fs::copy_file(kFixtures / "j3m0136.hex", file);
    const std::string port = StartUnit({"--reset-ms", "300"});
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"load", "--mcu", file.string(), "--port", port, "--json"}, 240000), 0) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Progress: 100%"), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stdout().find("\"revision\":\"01.37\""), std::string::npos) << cli.Stdout();
    EXPECT_NE(LastHistoryLine("load").find("\"end\":\"success\""), std::string::npos) << LastHistoryLine("load");
}

// The server goes away mid-load: the job ends as the unit lost, in words that name the server.
TEST_F(SerialServerTest, AServerKilledMidLoadEndsTheJobAsALostUnitNamingTheServer) {
    const fs::path file = home / "j3m0137.hex";
    fs::copy_file(kFixtures / "j3m0136.hex", file);
    // At line rate the load lasts long enough for the server to be killed in the middle of it.
    const std::string port = StartUnit({"--line-rate"});
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    CChildProcess cli;
    ASSERT_TRUE(cli.Start({J3CLI_PATH, "load", "--mcu", file.string(), "--port", port}, env));
    // Progress on stderr shows that the load is under way; a kill before that could test a failed
    // open instead.
    ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
    m_server.Kill();
    // A load that fails after it began ends with 1; 4 is for a port that could not be opened.
    EXPECT_EQ(cli.Wait(120000), 1) << cli.Stderr();
    // The same words must appear in the message on stderr and in the history record.
    const std::string lost = "the serial server " + m_server.Server() + " closed the connection";
    EXPECT_NE(cli.Stderr().find("j3cli load: loading the MCU firmware from " + file.string() + " failed: " + lost),
              std::string::npos)
        << cli.Stderr();
    EXPECT_EQ(Count(cli.Stderr(), "Input/output error"), 0u) << cli.Stderr();
    const std::string record = LastHistoryLine("load");
    EXPECT_NE(record.find("\"end\":\"unit lost\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"text\":\"" + lost + "\""), std::string::npos) << record;
}

// A TCP server that takes the connection and never says a word: the open ends within its bound
// with the reason, not at the command's time-out.
TEST_F(SerialServerTest, AServerThatAcceptsAndNeverAnswersEndsWithinTheBound) {
    const CTcpListener listener;  // the kernel completes the connection; nobody reads it
    ASSERT_NE(listener.Port(), 0u);
    const std::string port = "rfc2217://" + listener.Server();
    CChildProcess cli;
    const auto started = Clock::now();
    EXPECT_EQ(RunCli(cli, {"status", "--port", port, "--timeout", "60"}, 60000), 4) << cli.Stderr();
    // The command's own limit is 60 seconds, so ending in under 10 shows that opening the port has
    // a shorter bound of its own.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
    EXPECT_NE(cli.Stderr().find("Unable to open serial port \"" + port + "\""), std::string::npos) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("The serial server did not answer in time"), std::string::npos) << cli.Stderr();
}

// The servers added in j3util are listed beside the local ports, each with whether it takes
// connections: a server that is down stays listed, as unreachable.
TEST_F(SerialServerTest, PortsListsTheStoredServersWithTheirReachability) {
    const std::string port = StartUnit({});
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    Unadvertise();
    // Nothing listens on this port, so a connection to it is refused at once rather than timing
    // out.
    const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
    // The second entry has no description, so the list must show "Serial server" in its place.
    StoreServers({{m_server.Server(), "Rack 3"}, {down, ""}});
    const std::string refused = GetErrorText(ECONNREFUSED);

    CChildProcess list;
    ASSERT_EQ(RunCli(list, {"ports"}, 30000), 0) << list.Stderr();
    // The "-" stands for the missing stable name, which the JSON list gives as null.
    EXPECT_NE(list.Stdout().find(port + "\t-\tRack 3 (reachable)\n"), std::string::npos) << list.Stdout();
    EXPECT_NE(list.Stdout().find("rfc2217://" + down + "\t-\tSerial server (unreachable: " + refused + ")\n"),
              std::string::npos)
        << list.Stdout();

    CChildProcess json;
    ASSERT_EQ(RunCli(json, {"ports", "--json"}, 30000), 0) << json.Stderr();
    // Matches the whole object, so adding, renaming or reordering a member of the list breaks this
    // test.
    EXPECT_NE(
        json.Stdout().find("{\"name\":\"" + port + "\",\"stableName\":null,\"description\":\"Rack 3\",\"server\":\"" +
                           m_server.Server() + "\",\"reachable\":true,\"error\":null}"),
        std::string::npos)
        << json.Stdout();
    EXPECT_NE(json.Stdout().find("\"server\":\"" + down + "\",\"reachable\":false,\"error\":\"" + refused + "\"}"),
              std::string::npos)
        << json.Stdout();

    // --find asks the servers too: the unit answers through its server.
    CChildProcess find;
    ASSERT_EQ(RunCli(find, {"ports", "--find"}, 60000), 0) << find.Stderr();
    // --find adds one more column at the end: J3 where a unit answered, "-" where none did.
    EXPECT_NE(find.Stdout().find(port + "\t-\tRack 3 (reachable)\tJ3\n"), std::string::npos) << find.Stdout();
    EXPECT_NE(find.Stdout().find("rfc2217://" + down + "\t-\tSerial server (unreachable: " + refused + ")\t-\n"),
              std::string::npos)
        << find.Stdout();
}

// --all-ports loads the unit that only its stored server reaches; the server that is down is
// asked and left out.
TEST_F(SerialServerTest, AllPortsLoadsTheUnitBehindAStoredServer) {
    const fs::path file = home / "j3m0137.hex";
    fs::copy_file(kFixtures / "j3m0136.hex", file);
    const std::string port = StartUnit({"--reset-ms", "300"});
    ASSERT_FALSE(port.empty()) << m_server.Stderr();
    Unadvertise();
    // The server that is down comes first, so the run has to get past it to reach the unit.
    StoreServers({{"127.0.0.1:" + std::to_string(FreeTcpPort()), "Spare"}, {m_server.Server(), "Rack 3"}});
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"load", "--mcu", file.string(), "--all-ports"}, 240000), 0) << cli.Stderr();
    const std::string& table = cli.Stdout();
    // The line break and the space around the name make it match a whole first column: port 4001
    // is not found in a row for 40010.
    const size_t row = table.find("\n" + port + " ");
    ASSERT_NE(row, std::string::npos) << table;
    // Cuts out the row without its line breaks: with row at 40 and the next break at 100, it takes
    // 59 characters from 41 on.
    const std::string line = table.substr(row + 1, table.find('\n', row + 1) - row - 1);
    EXPECT_NE(line.find(" J3 "), std::string::npos) << line;
    EXPECT_NE(line.find(" ok "), std::string::npos) << line;
    EXPECT_NE(line.find(" 01.37 "), std::string::npos) << line;
    // One name in the whole table means that the server that is down got no row.
    EXPECT_EQ(Count(table, "rfc2217://"), 1u) << table;
    EXPECT_NE(LastHistoryLine("load").find("\"end\":\"success\""), std::string::npos) << LastHistoryLine("load");
}

TEST_F(SerialServerTest, AMalformedServerNameIsRefusedSayingWhatIsWrong) {
    // A malformed name counts as a port that cannot be opened, exit code 4, not as a usage error.
    // 65536 is the first number past the highest TCP port, 65535.
    const struct {
        const char* port;
        const char* reason;
    } cases[] = {
        {"rfc2217://:4001", "No host is named"},
        {"rfc2217://127.0.0.1", "No TCP port is named"},
        {"rfc2217://127.0.0.1:65536", "The TCP port 65536 is out of range"},
    };
    for (const auto& c : cases) {
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"status", "--port", c.port}, 30000), 4) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find(std::string("Unable to open serial port \"") + c.port +
                                    "\". Error 0x00010002: " + c.reason),
                  std::string::npos)
            << cli.Stderr();
    }
}

}  // namespace
