#include <signal.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "CliFixture.h"
#include "platform/Result.h"
#include "platform/Types.h"
#include "support/FtpServerProcess.h"
#include "text/Format.h"

// j3cli firmware fetch against pyftpdlib on 127.0.0.1.
namespace {

class FirmwareFetchCommand : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        std::filesystem::create_directories(home / "served/J3/firmware");
        std::filesystem::create_directories(Folder());
    }
    std::string Folder() const { return (home / "fw").string(); }
    void Write(const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }
    void Serve(const std::string& name, const std::string& content) {
        Write(home / "served/J3/firmware" / name, content);
    }
    static std::set<std::string> Entries(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
    std::vector<std::string> Fetch(std::vector<std::string> extra) {
        std::vector<std::string> args = {"firmware", "fetch", "--folder", Folder(), "--server", server.Url()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Back once the folder holds a download file beside the one file it had.
    bool WaitForDownloadFile() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Entries(Folder()).size() < 2) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));  // looking again for the file
        }
        return true;
    }
    // Starts a fetch from the stalling server; back once its download file is in the folder.
    void StartStalledFetch(CChildProcess& cli) {
        std::vector<std::string> args = Fetch({});
        args.insert(args.begin(), J3CLI_PATH);
        ASSERT_TRUE(cli.Start(args, env));
        ASSERT_TRUE(cli.WaitForStderr("Copying files to", 30000)) << cli.Stderr();
        ASSERT_TRUE(WaitForDownloadFile()) << cli.Stderr();
    }
    CFtpServerProcess server;
};

TEST_F(FirmwareFetchCommand, CopiesTheNewerFilesAndNamesThemOnStdout) {
    Write(home / "fw/j3m0121.hex", "older");
    Serve("j3m0121.hex", "same revision");
    Serve("j3f4_0200.bin", "slot four");
    Serve("j3fwnotes.rtf", "{\\rtf1 notes}");
    ASSERT_TRUE(server.Start((home / "served").string()));

    CChildProcess plain;
    ASSERT_EQ(RunCli(plain, Fetch({})), 0) << plain.Stderr();
    EXPECT_NE(plain.Stdout().find(Folder() + "/j3f4_0200.bin\n"), std::string::npos) << plain.Stdout();
    EXPECT_NE(plain.Stdout().find(Folder() + "/j3fwnotes.rtf\n"), std::string::npos);
    EXPECT_NE(plain.Stderr().find("Copied 2 files from Ulvanter to " + Folder()), std::string::npos) << plain.Stderr();
    EXPECT_EQ(Entries(Folder()), (std::set<std::string>{"j3m0121.hex", "j3f4_0200.bin", "j3fwnotes.rtf"}));

    // Again: only the release notes would come, and the folder has them, so nothing is copied.
    CChildProcess json;
    ASSERT_EQ(RunCli(json, Fetch({"--json"})), 0) << json.Stderr();
    EXPECT_EQ(json.Stdout(), "{\"server\":\"" + server.Url() + "\",\"folder\":\"" + Folder() +
                                 "\",\"copied\":[],\"failed\":[],\"result\":0,\"error\":\"\",\"exitCode\":0}\n");
    EXPECT_EQ(server.CompletedDownloads("j3fwnotes.rtf"), 1);
}

TEST_F(FirmwareFetchCommand, AServerThatIsDownFailsNamingTheServerTheReasonAndTheOption) {
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"firmware", "fetch", "--folder", Folder(), "--server", "ftp://127.0.0.1:1/", "--json"}), 1);
    EXPECT_NE(cli.Stderr().find("Could not connect to 127.0.0.1 port 1: Connection refused (error 0x00002EE7)\n"
                                "Check the FTP server, or give another with --server\n"),
              std::string::npos)
        << cli.Stderr();
    EXPECT_EQ(cli.Stderr().find("Click"), std::string::npos);  // no Close button at a terminal
    EXPECT_NE(cli.Stdout().find("\"result\":12007,"), std::string::npos) << cli.Stdout();
}

// A --server that names no server is a usage error before anything is asked of anyone (it was
// tried and said "The server refused the request").
TEST_F(FirmwareFetchCommand, AServerThatIsNoServerIsAUsageError) {
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, {"firmware", "fetch", "--folder", Folder(), "--server", "ftp://127.0.0.1:/"}), 2);
    EXPECT_NE(cli.Stderr().find("--server: \"ftp://127.0.0.1:/\" is not an FTP server"), std::string::npos)
        << cli.Stderr();
    EXPECT_EQ(cli.Stderr().find("Opening connection"), std::string::npos) << cli.Stderr();
}

// Either signal cancels the copy as the dialog's Cancel button does, whether the server has
// stopped sending or is still sending slowly; the exit code tells which signal it was (SIGTERM
// used to end as 130, as if it were Ctrl-C).
TEST_F(FirmwareFetchCommand, SignalDuringADownloadExitsAsTheSignalSaysAndLeavesTheFolderAsItWas) {
    struct Case {
        int signal;
        const char* name;
        int code;
        std::vector<std::string> serverOptions;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT", 130, {"--stall-after", "1000"}},
        {SIGTERM, "SIGTERM", 143, {"--stall-after", "1000"}},
        {SIGTERM, "SIGTERM", 143, {"--trickle", "100"}},
        {SIGINT, "SIGINT", 130, {"--trickle", "100"}},
    };
    Write(home / "fw/j3m0121.hex", "old mcu firmware");
    Serve("j3m0123.hex", std::string(8192, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.serverOptions[0]);
        CFtpServerProcess slow;
        ASSERT_TRUE(slow.StartScripted((home / "served").string(), c.serverOptions));
        CChildProcess cli;
        std::vector<std::string> args = {J3CLI_PATH, "firmware", "fetch", "--folder", Folder(), "--server", slow.Url()};
        ASSERT_TRUE(cli.Start(args, env));
        ASSERT_TRUE(WaitForDownloadFile()) << cli.Stderr();
        cli.Signal(c.signal);
        EXPECT_EQ(cli.Wait(10000), c.code) << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("Cancel Button completed with error 0x000004C7"), std::string::npos)
            << cli.Stderr();
        EXPECT_NE(cli.Stderr().find("j3cli firmware fetch: the copy from " + slow.Url() + " was cancelled by " +
                                    c.name + "\n"),
                  std::string::npos)
            << cli.Stderr();
        EXPECT_EQ(cli.Stdout(), "");  // nothing was copied
        EXPECT_EQ(Entries(Folder()), std::set<std::string>{"j3m0121.hex"});
        std::ifstream old(home / "fw/j3m0121.hex");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old mcu firmware");
    }
}

TEST_F(FirmwareFetchCommand, AMissingFolderIsCreatedOnlyWithYes) {
    // Nothing is served, so the accepted run succeeds with no file to copy.
    ASSERT_TRUE(server.Start((home / "served").string()));
    // Two levels are missing, so --yes has to create the parent folder as well.
    const std::string missing = (home / "new/fw").string();
    CChildProcess refused;
    EXPECT_EQ(RunCli(refused, {"firmware", "fetch", "--folder", missing, "--server", server.Url()}), 1);
    EXPECT_NE(refused.Stderr().find("give --yes to create it"), std::string::npos) << refused.Stderr();
    EXPECT_FALSE(std::filesystem::exists(missing));
    CChildProcess accepted;
    EXPECT_EQ(RunCli(accepted, {"firmware", "fetch", "--folder", missing, "--server", server.Url(), "--yes"}), 0)
        << accepted.Stderr();
    EXPECT_TRUE(std::filesystem::is_directory(missing));
}

// A folder that cannot be made is told once, with the system's reason and the folder: it was
// asked about three times ("Do you want to create it now?"), then told "give --yes to create it"
// although --yes was given, the reason never shown, and --json printed nothing. The result object
// ends the output on every way out.
TEST_F(FirmwareFetchCommand, AFolderThatCannotBeMadeIsToldOnceWithTheSystemsReasonAndInTheResult) {
    Write(home / "fw-file", "a file where the folder should be");
    // A parent that refuses new folders to anyone, root too (the tests may run as root).
    const std::string refusingParent = "/sys/j3cli-fetch-" + std::to_string(getpid());
    const int refusal = ::mkdir(refusingParent.c_str(), 0700) == 0 ? 0 : errno;
    ASSERT_NE(refusal, 0) << refusingParent << " could be made";
    const struct {
        std::string folder;
        int code;
    } cases[] = {
        {(home / "fw-file").string(), ENOTDIR},
        {refusingParent + "/fw", refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"firmware", "fetch", "--folder", c.folder, "--server", "ftp://127.0.0.1:1/", "--yes",
                               "--json"}),
                  1);
        const std::string reason = Format("Could not create the folder \"%s\": %s (%s)", c.folder,
                                          std::strerror(c.code), ErrnoName(static_cast<DWORD>(c.code)));
        EXPECT_EQ(Count(cli.Stderr(), "Do you want to create it now?"), 1u) << cli.Stderr();
        EXPECT_EQ(Count(cli.Stderr(), "try again"), 0u) << cli.Stderr();
        EXPECT_EQ(Count(cli.Stderr(), "give --yes"), 0u) << cli.Stderr();
        EXPECT_EQ(Count(cli.Stderr(), reason), 1u) << cli.Stderr();
        EXPECT_EQ(Count(cli.Stderr(), "j3cli firmware fetch: " + reason), 1u) << cli.Stderr();
        const QJsonDocument result = QJsonDocument::fromJson(QByteArray::fromStdString(cli.Stdout()));
        ASSERT_TRUE(result.isObject()) << cli.Stdout();
        EXPECT_EQ(result["folder"].toString().toStdString(), c.folder);
        EXPECT_EQ(result["result"].toInt(), c.code);
        EXPECT_EQ(result["exitCode"].toInt(), 1);
        EXPECT_NE(result["error"].toString().toStdString().find(reason), std::string::npos) << cli.Stdout();
    }
    // Without --yes the folder is not made, and the result says so too.
    CChildProcess declined;
    EXPECT_EQ(RunCli(declined, {"firmware", "fetch", "--folder", (home / "new").string(), "--server",
                                "ftp://127.0.0.1:1/", "--json"}),
              1);
    const QJsonDocument result = QJsonDocument::fromJson(QByteArray::fromStdString(declined.Stdout()));
    ASSERT_TRUE(result.isObject()) << declined.Stdout();
    EXPECT_EQ(result["result"].toInt(), int{ERROR_CANCELLED});
    EXPECT_NE(result["error"].toString().toStdString().find("give --yes to create it"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "new"));
    // A refused option ends with its result as well.
    CChildProcess usage;
    EXPECT_EQ(RunCli(usage, {"firmware", "fetch", "--folder", Folder(), "--server", "ftp://127.0.0.1:/", "--json"}), 2);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(usage.Stdout()))["exitCode"].toInt(), 2)
        << usage.Stdout();
}

TEST_F(FirmwareFetchCommand, AKilledFetchLeavesItsDownloadFileAndTheNextFetchRemovesIt) {
    Write(home / "fw/j3f0_0200.bin", "old slot zero");
    Serve("j3f0_0300.bin", std::string(8192, 'x'));
    ASSERT_TRUE(server.StartScripted((home / "served").string(), {"--stall-after", "1000"}));
    CChildProcess killed;
    StartStalledFetch(killed);
    killed.Signal(SIGKILL);
    EXPECT_EQ(killed.Wait(10000), 128 + SIGKILL);
    std::string leftover;
    for (const std::string& name : Entries(Folder())) {
        if (name.rfind(".j3-download-", 0) == 0) leftover = name;
    }
    ASSERT_FALSE(leftover.empty()) << "the kill left nothing to clean up";

    CFtpServerProcess stock;
    ASSERT_TRUE(stock.Start((home / "served").string()));
    CChildProcess next;
    ASSERT_EQ(RunCli(next, {"firmware", "fetch", "--folder", Folder(), "--server", stock.Url()}), 0) << next.Stderr();
    EXPECT_NE(next.Stderr().find("Removed " + Folder() + "/" + leftover +
                                 ", an unfinished download left by an earlier run\n"),
              std::string::npos)
        << next.Stderr();
    EXPECT_EQ(Entries(Folder()), (std::set<std::string>{"j3f0_0200.bin", "j3f0_0300.bin"}));
}

TEST_F(FirmwareFetchCommand, JsonStaysValidUtf8WhenTheServerListsNamesThatAreNot) {
    Write(home / "listing",
          "type=file;size=10; j3m\xFF"
          "0301.hex\r\n"
          "type=file;size=10; j3f1_0300.bin\r\n");
    Write(home / "content.bin", "fpga image");
    ASSERT_TRUE(server.StartScripted((home / "served").string(), {"--listing", (home / "listing").string(),
                                                                  "--retr-content", (home / "content.bin").string()}));
    CChildProcess cli;
    ASSERT_EQ(RunCli(cli, Fetch({"--json"})), 0) << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("Refused the file name \"j3m\\xFF0301.hex\""), std::string::npos) << cli.Stderr();
    Write(home / "out.json", cli.Stdout());
    // A strict reader: bytes that are no UTF-8 fail the decode, and the JSON must parse.
    const std::string copied = RunPython(
        "import json,sys; d=json.loads(open(sys.argv[1],'rb').read().decode('utf-8')); print(d['copied'], d['failed'])",
        (home / "out.json").string());
    EXPECT_EQ(copied, "['j3f1_0300.bin'] []\n") << cli.Stdout();
    EXPECT_EQ(Entries(Folder()), std::set<std::string>{"j3f1_0300.bin"});
}

}  // namespace
