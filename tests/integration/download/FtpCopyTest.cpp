/*
 * Runs the firmware copy against an FTP server on the loopback address and checks its log, status
 * bar, result code and the files left on disk. A test fills the local folder with Keep and the
 * served one with Serve, and starts its server before the copy runs. StartServer gives ordinary
 * behaviour, while StartScriptedServer takes options for stalls, wrong sizes, slow sending or
 * prepared listings. RunCopy comes back after the run, so the checks follow it directly; StartCopy
 * leaves the run going for a test that has to act in the middle of it.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FtpCopyFixture.h"
#include "text/Format.h"
#include "text/StringTable.h"

// The copy from a real FTP server on 127.0.0.1 into a local folder.
namespace {

const std::vector<std::string> kMilestones = {
    "Opening connection", "Connected to Ulvanter", "Copying files", "Copied ", "Unable to copy", "/"};

// The numbers in the names decide what is fetched. With 0121 in the folder, the served 0120 is
// passed over and 0123 is taken; 0104 on both sides is passed over although the contents differ.
// The ".bin" file and the notes have no local counterpart and are fetched, while readme.txt is
// ignored, which leaves three downloads.
TEST_F(FtpCopyFixture, CopiesOnlyTheNewerFilesAndTheReleaseNotesInTheOrderOfTheTexts) {
    const std::string newMcu = Hex(300, 1), oldMcu = Hex(200, 7), sameSvga = Hex(100, 3);
    Keep("j3m0121.hex", oldMcu);
    Keep("j3s0104.hex", sameSvga);
    Serve("j3m0120.hex", Hex(50, 9));
    Serve("j3m0123.hex", newMcu);
    Serve("j3s0104.hex", "served but not newer");
    // The explicit length is needed because the literal starts with a zero byte, where a plain C
    // string would end. The 14 covers the 13 written bytes and the literal's own terminating zero.
    Serve("j3f0_0102.bin", std::string("\x00\x01\x02\xFF binary\r\n", 14));
    Serve("j3fwnotes.rtf", "{\\rtf1 notes}");
    Serve("readme.txt", "not firmware");
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    EXPECT_EQ(view.ended, 1) << LogText();  // a clean run with Trace off closes by itself
    EXPECT_EQ(copy->GetResult(), 0u);
    EXPECT_EQ(view.waitCursor, 0);

    // The "/" prefix is there for the verification lines, which begin with the absolute path of
    // the local file.
    const std::vector<std::string> lines = LinesStartingWith({"Opening", "Connected", "Copying", "Copied", "/"});
    // Guards the three indexed reads and the begin() + 3 below, which would run past the end of a
    // shorter log.
    ASSERT_GE(lines.size(), 3u) << LogText();
    EXPECT_EQ(lines[0], "Opening connection to " + server.Url());
    EXPECT_EQ(lines[1], "Connected to Ulvanter server\nPlease be patient, this takes a few seconds");
    EXPECT_EQ(lines[2], "Copying files to " + LocalFolder());
    // Per file: the verification of a ".hex" file, then its "Copied" line; the count last.
    std::vector<std::string> perFile(lines.begin() + 3, lines.end());
    const std::string mcuPath = LocalFolder() + "/j3m0123.hex";
    const auto verified = std::find(perFile.begin(), perFile.end(), mcuPath + " verification succeeded");
    // Fatal on purpose: the next lines step to verified + 1 and read it, which is only valid when
    // the line was found and is not the last.
    ASSERT_NE(verified, perFile.end()) << LogText();
    ASSERT_NE(verified + 1, perFile.end());
    EXPECT_EQ(*(verified + 1), "Copied j3m0123.hex from Ulvanter");
    for (const char* name : {"j3f0_0102.bin", "j3fwnotes.rtf"}) {
        // Counted rather than looked up by position, so the order in which the files arrive is
        // left open while a repeated line would still fail.
        EXPECT_EQ(std::count(perFile.begin(), perFile.end(), Format("Copied %s from Ulvanter", name)), 1) << name;
    }
    EXPECT_EQ(perFile.back(), "Copied 3 files from Ulvanter to " + LocalFolder());
    // One verification line, three "Copied" lines and the closing count make five.
    EXPECT_EQ(perFile.size(), 5u) << LogText();  // no check line for the ".bin" and ".rtf" files

    EXPECT_EQ(Local("j3m0123.hex"), newMcu);
    EXPECT_EQ(Local("j3f0_0102.bin"), std::string("\x00\x01\x02\xFF binary\r\n", 14));  // binary, unchanged
    EXPECT_EQ(Local("j3s0104.hex"), sameSvga);
    EXPECT_EQ(Local("j3m0121.hex"), oldMcu);
    EXPECT_EQ(Entries(LocalFolder()),
              (std::set<std::string>{"j3m0121.hex", "j3m0123.hex", "j3s0104.hex", "j3f0_0102.bin", "j3fwnotes.rtf"}));
    // The folder's contents alone would not show a file that was fetched and then thrown away, so
    // the server's own count is asked as well.
    EXPECT_EQ(server.CompletedDownloads("j3m0120.hex"), 0);
    EXPECT_EQ(server.CompletedDownloads("j3s0104.hex"), 0);

    // The status bar had the reports, not the "Connected" line.
    ASSERT_FALSE(frame.status.empty());
    EXPECT_EQ(frame.status.front(), "Opening connection to " + server.Url());
    EXPECT_EQ(frame.status.back(), "Copied 3 files from Ulvanter to " + LocalFolder());
    for (const std::string& line : frame.status) EXPECT_EQ(line.find("Connected to"), std::string::npos);
}

// A local folder and a served directory between which no file needs to be copied.
struct NothingToCopyCase {
    const char* name;
    std::vector<std::string> local;
    std::vector<std::string> served;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const NothingToCopyCase& c, std::ostream* os) { *os << c.name; }

class FtpNothingToCopy : public FtpCopyFixture, public ::testing::WithParamInterface<NothingToCopyCase> {};

// The same name gets different contents on the two sides, "local " and "served ", so an unwanted
// overwrite shows up even where the set of names stays the same.
TEST_P(FtpNothingToCopy, EndsWithSuccessAfterTheConnectionLinesAlone) {
    for (const std::string& name : GetParam().local) Keep(name, "local " + name);
    for (const std::string& name : GetParam().served) Serve(name, "served " + name);
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    EXPECT_EQ(view.ended, 1) << LogText();
    // The whole log is compared, so a "Copying files" line or a closing count of 0 files would
    // fail here.
    EXPECT_EQ(view.log, (std::vector<std::string>{"Opening connection to " + server.Url(),
                                                  "Connected to Ulvanter server\nPlease be patient, this takes a few "
                                                  "seconds"}));
    for (const std::string& name : GetParam().local) EXPECT_EQ(Local(name), "local " + name);
    // The loop above has read each local file, so an equal number of entries means that nothing
    // was added.
    EXPECT_EQ(Entries(LocalFolder()).size(), GetParam().local.size());
}

// The notes carry no number to compare, so having them locally is enough to leave them alone. In
// the second case 0121 and 0110 are equal to the local files, 0119 is older and notes.txt is no
// firmware name.
INSTANTIATE_TEST_SUITE_P(
    Listings, FtpNothingToCopy,
    ::testing::Values(NothingToCopyCase{"ReleaseNotesAloneWhenTheFolderHasThem", {"j3fwnotes.rtf"}, {"j3fwnotes.rtf"}},
                      NothingToCopyCase{"NothingNewer",
                                        {"j3m0121.hex", "j3s0110.hex"},
                                        {"j3m0121.hex", "j3m0119.hex", "j3s0110.hex", "notes.txt"}},
                      NothingToCopyCase{"EmptyDirectory", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace changes how a successful run ends: the result is still 0, but the dialog waits for the
// user so that the trace lines can be read.
TEST_F(FtpCopyFixture, WithTraceOnAnEndedRunStaysOpenAndPassesDirectoriesWithoutFoundFile) {
    model.Trace.Set(1);
    // The number 0999 is higher than that of the real file, so a directory mistaken for firmware
    // would be picked and would show in both the log and the folder.
    std::filesystem::create_directories(ServedFolder() + "/j3m0999.hex");  // a folder named like firmware
    Serve("j3s0200.hex", Hex(64, 5));
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    EXPECT_EQ(view.ended, 0);
    EXPECT_TRUE(view.closeShown);
    EXPECT_EQ(copy->GetResult(), 0u);
    // The run itself is over although the dialog is still open; that is what lets OnWindowClose
    // below succeed.
    EXPECT_FALSE(copy->IsRunning());
    EXPECT_EQ(view.log.back(), "Click \"Close\" to close this window");
    EXPECT_TRUE(Logged("Found file \"j3s0200.hex\"")) << LogText();
    EXPECT_FALSE(Logged("Found file \"j3m0999.hex\"")) << LogText();
    EXPECT_TRUE(Logged("Navigating to J3/firmware"));
    EXPECT_TRUE(Logged("Copying j3s0200.hex from the server started"));
    EXPECT_TRUE(Logged("CFtpDlg::Finish All Copy Complete State 5 dwErrorCode 0x00000000 fForceError 0"));
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3s0200.hex"});

    // Only now does a window close end the dialog, with the run's result.
    EXPECT_TRUE(copy->OnWindowClose());
    EXPECT_EQ(view.ended, 1);
}

// A ".hex" file is verified after it has arrived, and a failed verification leads to another
// download, up to three in all. After that the run gives up on this file and goes on with the
// next.
TEST_F(FtpCopyFixture, AHexFileThatDoesNotParseIsFetchedThreeTimesAndTheEndCountLeavesItOut) {
    const std::string svga = Hex(128, 2);
    Keep("j3m0100.hex", "old mcu firmware");
    // "ZZ" are not hexadecimal digits, so the record cannot be parsed however often it is fetched.
    Serve("j3m0123.hex", ":10000000ZZ\r\n");
    Serve("j3s0200.hex", svga);
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    const std::string damaged = LocalFolder() + "/j3m0123.hex";
    // Each attempt logs its own failed verification, while the line that gives the file up comes
    // once, after the last attempt.
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "Verification of firmware file " + damaged + " failed"), 3)
        << LogText();
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "Unable to copy file j3m0123.hex"), 1);
    EXPECT_TRUE(Logged("Copied j3s0200.hex from Ulvanter"));
    // The end counts what arrived: the damaged file is not among the copied.
    EXPECT_TRUE(Logged("Copied 1 files from Ulvanter to " + LocalFolder())) << LogText();
    // Three completed downloads show that the transfers themselves went through and that the
    // content was the reason for the retries.
    EXPECT_EQ(server.CompletedDownloads("j3m0123.hex"), 3);
    EXPECT_EQ(server.CompletedDownloads("j3s0200.hex"), 1);
    // The damaged download never took a place in the folder; the older file is as it was.
    EXPECT_EQ(Entries(LocalFolder()), (std::set<std::string>{"j3m0100.hex", "j3s0200.hex"}));
    EXPECT_EQ(Local("j3m0100.hex"), "old mcu firmware");
    EXPECT_EQ(Local("j3s0200.hex"), svga);
    // A file that could not be copied is no clean run: the dialog stays with "Close".
    EXPECT_EQ(view.ended, 0);
    EXPECT_TRUE(view.closeShown);
    EXPECT_NE(copy->GetResult(), 0u);
    EXPECT_EQ(copy->GetModalResult(), 3);
}

// The server holds back the rest of a file that is longer than 1000 bytes, so the download cannot
// finish by itself and the cancel is sure to meet an active transfer.
TEST_F(FtpCopyFixture, CancelDuringADownloadEndsAtOnceAndLeavesNoPartialFile) {
    Keep("j3m0121.hex", "old mcu firmware");
    Serve("j3m0123.hex", Hex(4096, 1));
    ASSERT_TRUE(StartScriptedServer({"--stall-after", "1000"}));
    StartCopy();
    // Until the download has begun to arrive in a file of its own.
    const auto downloading = [&] {
        // Looks at whatever is in the folder besides the old firmware, so the test does not depend
        // on the name a download has while it is unfinished.
        for (const std::string& name : Entries(LocalFolder())) {
            // The overload with an error code does not throw when the file vanishes between the
            // listing and the query. It then returns the largest possible value, which passes the
            // ">= 1000" test, so the error has to be checked too.
            std::error_code gone;  // a file that went meanwhile counts as no download
            if (name != "j3m0121.hex" && std::filesystem::file_size(LocalFolder() + "/" + name, gone) >= 1000 && !gone)
                return true;
        }
        return false;
    };
    // Also stops waiting when the run has ended early, so such a run fails on the next line at
    // once and not after the full waiting time.
    ASSERT_TRUE(WaitFor([&] { return downloading() || view.closeShown; })) << LogText();
    ASSERT_TRUE(downloading()) << LogText();
    // A title-bar close does nothing while the run is active.
    EXPECT_FALSE(copy->OnWindowClose());
    EXPECT_EQ(view.ended, 0);

    copy->OnCancelButton();
    // The value tells how the dialog was closed: 0 while it is open, 1 after a clean run, 2 after
    // a cancel.
    EXPECT_EQ(view.ended, 2);  // at once, not when the transfer notices
    // 0x4C7 is 1223, the Windows code ERROR_CANCELLED.
    EXPECT_TRUE(Logged("Cancel Button completed with error 0x000004C7: The operation was cancelled by the user"));
    // Has to come before the folder is read: the partial file is only required to be gone once the
    // copy object has been destroyed.
    copy.reset();  // the dialog goes: the transfer is torn down with it
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3m0121.hex"});
    EXPECT_EQ(Local("j3m0121.hex"), "old mcu firmware");
}

// Nobody cancels here. The connection stays open but silent, and the low-speed limit alone has to
// end the run.
TEST_F(FtpCopyFixture, AServerThatStallsMidDownloadEndsOnTheLowSpeedTimeOut) {
    Keep("j3m0121.hex", "old mcu firmware");
    Serve("j3m0123.hex", Hex(4096, 1));
    ASSERT_TRUE(StartScriptedServer({"--stall-after", "1000"}));
    FtpTimeouts timeouts;
    // After the stall no more bytes arrive, so the rate stays below the limit and the run ends
    // about two seconds later.
    timeouts.slowWindowSeconds = 2;

    ASSERT_TRUE(RunCopy(timeouts));
    EXPECT_TRUE(view.closeShown);
    EXPECT_EQ(copy->GetResult(), 12000u + 28);  // the library's time-out
    // 0x2EFC is 12028, the same code as the result above, here in the hexadecimal form the log
    // uses.
    const std::string expected =
        "Copying j3m0123.hex from the server completed with error 0x00002EFC: " + GetErrorText(12028);
    EXPECT_TRUE(Logged(expected)) << LogText();
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3m0121.hex"});
    EXPECT_EQ(Local("j3m0121.hex"), "old mcu firmware");
}

// The test needs a port that refuses connections. It lets the system pick a free one, notes its
// number and closes the socket without ever calling listen.
TEST_F(FtpCopyFixture, AServerThatIsDownIsNamedWithTheSystemsReasonAndWhereToChangeIt) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was zero-initialised, so the port is 0, which asks the kernel for a free one;
    // getsockname then reads back which it chose.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(s);  // nobody listens there now
    // The port is stored in network byte order, so ntohs has to turn it round before it is printed
    // into the address.
    model.FtpServer.Set("ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/");

    ASSERT_TRUE(RunCopy());
    EXPECT_TRUE(view.closeShown);
    // 12007 is 0x2EE7, the number at the end of the logged line below.
    EXPECT_EQ(copy->GetResult(), 12007u);
    const std::string port = std::to_string(ntohs(address.sin_port));
    const std::string words = "Could not connect to 127.0.0.1 port " + port + ": Connection refused (error 0x00002EE7)";
    EXPECT_TRUE(Logged(words)) << LogText();
    EXPECT_NE(std::find(frame.status.begin(), frame.status.end(), words), frame.status.end());  // the status bar too
    EXPECT_TRUE(Logged("Check the FTP server under View > Options\u2026")) << LogText();
    EXPECT_EQ(LinesStartingWith({"Connecting to the server completed"}), std::vector<std::string>{});  // said once
    EXPECT_EQ(view.log.back(), "Click \"Close\" to close this window");
    EXPECT_TRUE(Entries(LocalFolder()).empty());
}

// A server setting edited by hand into no server ("ftp://host:/") was reported as "The server
// refused the request" with an empty server answer, although no server was asked.
TEST_F(FtpCopyFixture, AServerSettingThatNamesNoServerIsSaidSoWithWhereToChangeIt) {
    // The address has a colon but no port number after it, so it is rejected before a connection
    // is tried.
    model.FtpServer.Set("ftp://127.0.0.1:/");
    ASSERT_TRUE(RunCopy());
    EXPECT_TRUE(view.closeShown);
    EXPECT_NE(copy->GetResult(), 0u);
    EXPECT_TRUE(Logged(Format(IDS_OPTIONS_BAD_SERVER, "ftp://127.0.0.1:/"))) << LogText();
    EXPECT_TRUE(Logged("Check the FTP server under View > Options\u2026")) << LogText();
    EXPECT_EQ(LogText().find("refused"), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("The server answered"), std::string::npos) << LogText();
}

TEST_F(FtpCopyFixture, AMissingFirmwareDirectoryShowsTheServersAnswer) {
    // Only the directory is missing: the server starts and accepts the connection, and the failure
    // comes when the copy opens the firmware folder, for which FTP answers 550.
    std::filesystem::remove_all(ServedFolder());
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    EXPECT_TRUE(view.closeShown);
    // 12003 is 0x2EE3, which the error line has to contain.
    EXPECT_EQ(copy->GetResult(), 12003u);
    const std::vector<std::string> errors =
        LinesStartingWith({"Opening the firmware folder on the server completed with error"});
    ASSERT_FALSE(errors.empty()) << LogText();
    EXPECT_NE(errors[0].find("0x00002EE3"), std::string::npos);
    // The server's reply belongs to the same log entry as the error, set off by a line break, so
    // it is searched for inside errors[0] and not as a line of its own.
    EXPECT_NE(errors[0].find("\r\nThe server answered: 550 "), std::string::npos) << errors[0];
}

// The copy must not build a local path from a name that could leave the folder or garble the log.
// Each bad name is reported and skipped, and the one good entry at the end of the listing still
// has to be copied.
TEST_F(FtpCopyFixture, HostileListedNamesAreRefusedAndNothingIsWrittenOutsideTheFolder) {
    // A prepared listing is needed because a real directory cannot hold a name with a slash in it.
    // The entries end in a carriage return and a line feed, so the lone line feed in the third one
    // is part of its name.
    const std::string listing = m_root.Write("listing",
                                             "type=file;size=10; ../evil.hex\r\n"
                                             "type=file;size=10; sub/j3m0300.hex\r\n"
                                             "type=file;size=10; j3m\n0301.hex\r\n"
                                             "type=file;size=10; j3s\t0302.hex\r\n"
                                             "type=file;size=10; ..\\j3s0300.hex\r\n"
                                             "type=file;size=10; ..\r\n"
                                             "type=OS.unix=slink:/etc; j3s0301.hex\r\n"
                                             "type=file;size=10; j3f1_0300.bin\r\n");
    // The text is ten bytes long, like the size given in the listing.
    const std::string content = m_root.Write("content.bin", "fpga image");
    ASSERT_TRUE(StartScriptedServer({"--listing", listing, "--retr-content", content}));

    ASSERT_TRUE(RunCopy());
    // Control characters appear in the log as "\x" and two hexadecimal digits, so a line feed in a
    // name cannot start a log line of its own; slashes and dots are shown as they came.
    for (const char* shown :
         {"../evil.hex", "sub/j3m0300.hex", "j3m\\x0A0301.hex", "j3s\\x090302.hex", "..\\j3s0300.hex", ".."}) {
        EXPECT_TRUE(Logged(Format(IDS_REFUSED_FILE_NAME, shown))) << shown << "\n" << LogText();
    }
    // The link was passed by.
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3f1_0300.bin"});
    EXPECT_EQ(Local("j3f1_0300.bin"), "fpga image");
    // The parent would hold evil.hex or j3s0300.hex if one of the ".." names had been followed.
    EXPECT_EQ(Entries(ParentFolder()), std::set<std::string>{"firmware"});
    // The refused names never reach the download list, so they are not merely downloads that
    // failed.
    EXPECT_EQ(copy->GetDownloadList(), std::vector<std::string>{"j3f1_0300.bin"});
}

// The listing names two files but only the second is served, so the first fails when it is
// requested, as when a file is deleted between listing and download.
TEST_F(FtpCopyFixture, AListedFileTheServerNoLongerHasIsSkippedLeftOutOfTheEndCountAndTheRunGoesOn) {
    const std::string listing = m_root.Write("listing",
                                             "type=file;size=10; j3m0300.hex\r\n"
                                             "type=file;size=10; j3f2_0300.bin\r\n");
    // These are eight bytes where the listing says ten, and the copy still succeeds: the size in
    // the listing does not decide whether a download is accepted.
    Serve("j3f2_0300.bin", "slot two");
    ASSERT_TRUE(StartScriptedServer({"--listing", listing}));

    ASSERT_TRUE(RunCopy());
    EXPECT_TRUE(Logged("Unable to copy file j3m0300.hex")) << LogText();
    EXPECT_TRUE(Logged("Copied j3f2_0300.bin from Ulvanter"));
    EXPECT_TRUE(Logged("Copied 1 files from Ulvanter to " + LocalFolder())) << LogText();
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3f2_0300.bin"});
    EXPECT_TRUE(view.closeShown);  // not a clean run
    // The failure of the one file remains the result of the run even though a later file was
    // copied.
    EXPECT_EQ(copy->GetResult(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

// Without MLSD the copy has to take type and name from the text lines of LIST, and it must come to
// the same choice: plain files are taken, directories and links are not.
TEST_F(FtpCopyFixture, AServerWithoutMachineListingsIsListedByItsListLines) {
    model.Trace.Set(1);
    std::filesystem::create_directories(ServedFolder() + "/j3m0999.hex");  // a folder named like firmware
    Serve("j3s0200.hex", Hex(64, 5));
    Serve("j3f0_0300.bin", "slot zero");
    // The link points to a good firmware file, so it is left out for being a link and not because
    // its target is missing or unsuitable.
    std::filesystem::create_symlink(ServedFolder() + "/j3f0_0300.bin", ServedFolder() + "/j3f1_0300.bin");
    ASSERT_TRUE(StartScriptedServer({"--no-mlsd"}));

    ASSERT_TRUE(RunCopy());
    EXPECT_EQ(copy->GetResult(), 0u) << LogText();
    EXPECT_TRUE(Logged("Found file \"j3s0200.hex\"")) << LogText();
    EXPECT_FALSE(Logged("Found file \"j3m0999.hex\""));
    EXPECT_FALSE(Logged("Found file \"j3f1_0300.bin\""));  // a link is passed by
    EXPECT_EQ(Entries(LocalFolder()), (std::set<std::string>{"j3s0200.hex", "j3f0_0300.bin"}));
}

}  // namespace

namespace {

// Servers that misbehave in the ways real ones have: a wrong SIZE, a trickle, names that are no
// UTF-8, a LIST line that a line feed in a name broke.

struct SizeCase {
    const char* name;
    int delta;  // SIZE answers the true size plus this
};

class FtpWrongSize : public FtpCopyFixture, public ::testing::WithParamInterface<SizeCase> {};

// The length received is held against the server's SIZE answer before the download may replace
// anything. A difference in either direction refuses the file, since a short one may be cut off
// and a long one is not what was announced.
TEST_P(FtpWrongSize, AFileWhoseLengthDiffersFromItsSizeAnswerFailsAndTheOldFileStays) {
    Keep("j3f0_0200.bin", "old slot zero");
    Serve("j3f0_0300.bin", std::string(5000, 'n'));
    ASSERT_TRUE(StartScriptedServer({"--size-delta", std::to_string(GetParam().delta)}));

    ASSERT_TRUE(RunCopy());
    EXPECT_TRUE(view.closeShown);
    EXPECT_EQ(copy->GetResult(), 12000u + 18) << LogText();
    // With a delta of -1000 the server announces 4000 bytes for a file of 5000, with +1000 it
    // announces 6000.
    const std::string announced = std::to_string(5000 + GetParam().delta);
    EXPECT_TRUE(Logged("127.0.0.1 announced j3f0_0300.bin as " + announced +
                       " bytes but sent 5000: the download was refused and the folder's file kept"))
        << LogText();
    EXPECT_EQ(copy->GetCopiedFiles(), std::vector<std::string>{});
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3f0_0200.bin"});
    EXPECT_EQ(Local("j3f0_0200.bin"), "old slot zero");
}

// The names describe the file as seen from the announcement: a negative delta announces too
// little, so the file is longer than announced.
INSTANTIATE_TEST_SUITE_P(Sizes, FtpWrongSize,
                         ::testing::Values(SizeCase{"LongerThanAnnounced", -1000},
                                           SizeCase{"ShorterThanAnnounced", 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// One sending rate, applied to a long listing or a long file, with the outcome expected of it.
struct TrickleCase {
    const char* name;
    int rate;             // bytes per second the server sends
    bool listing;         // the listing trickles (else only the file matters: it is the long part)
    const char* dropped;  // the line that says so, or null when the run must pass
};

class FtpTrickle : public FtpCopyFixture, public ::testing::WithParamInterface<TrickleCase> {};

// Unlike a stalled server, this one keeps sending, so a limit on silence alone would never end the
// transfer. The rate is what counts: less than 1024 bytes per second over a window of one second.
TEST_P(FtpTrickle, AListingOrFileBelowTheRateForTheWindowIsDroppedNamingServerAndFile) {
    const TrickleCase& c = GetParam();
    Keep("j3f0_0200.bin", "old slot zero");
    std::vector<std::string> options = {"--trickle", std::to_string(c.rate)};
    if (c.listing) {
        std::string lines;
        // A line has 34 bytes, so the 60 lines make 2040, which at 54 bytes per second take about
        // 38 seconds, far longer than the window.
        for (int i = 0; i < 60; ++i) lines += "type=file;size=5; j3f0_" + std::to_string(1000 + i) + "x.txt\r\n";
        options.insert(options.end(), {"--listing", m_root.Write("listing", lines)});
    } else {
        // The 12288 bytes take about 41 seconds at 300 bytes per second. At 4096 they take three,
        // still longer than the window, so the passing case is measured against the limit too.
        Serve("j3f0_0300.bin", std::string(12 * 1024, 'n'));
    }
    ASSERT_TRUE(StartScriptedServer(options));
    FtpTimeouts timeouts;
    timeouts.slowRateBytes = 1024;
    timeouts.slowWindowSeconds = 1;

    ASSERT_TRUE(RunCopy(timeouts));
    // The passing case ends here, because the checks below expect an error and an unchanged
    // folder.
    if (!c.dropped) {
        EXPECT_EQ(copy->GetResult(), 0u) << LogText();
        EXPECT_EQ(Local("j3f0_0300.bin"), std::string(12 * 1024, 'n'));
        return;
    }
    EXPECT_TRUE(view.closeShown);  // the run ended
    EXPECT_EQ(copy->GetResult(), 12000u + 28) << LogText();
    EXPECT_TRUE(Logged(c.dropped)) << LogText();
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3f0_0200.bin"});
    EXPECT_EQ(Local("j3f0_0200.bin"), "old slot zero");
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FtpTrickle,
    ::testing::Values(TrickleCase{"ListingAt54BytesPerSecond", 54, true,
                                  "127.0.0.1 sent the listing of J3/firmware at less than 1024 bytes/s for 1 seconds: "
                                  "the transfer was dropped"},
                      TrickleCase{"FileAt300BytesPerSecond", 300, false,
                                  "127.0.0.1 sent j3f0_0300.bin at less than 1024 bytes/s for 1 seconds: the transfer "
                                  "was dropped"},
                      TrickleCase{"FileAboveTheRatePasses", 4096, false, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FtpCopyFixture, NamesThatAreNoUtf8AreRefusedAndShownByTheirBytes) {
    // The first name is split into two literals because a hexadecimal escape takes in as many
    // digits as follow: "\xFF0301" would be read as one number. The other escapes are followed by
    // a backslash or a dot and need no split.
    const std::string listing = m_root.Write("listing",
                                             "type=file;size=10; j3m\xFF"
                                             "0301.hex\r\n"
                                             "type=file;size=10; j3s0300\xC0\xAF.hex\r\n"  // an overlong "/"
                                             "type=file;size=10; j3s0301\xC2\x85.hex\r\n"  // a C1 control
                                             "type=file;size=10; j3f1_0300.bin\r\n");
    const std::string content = m_root.Write("content.bin", "fpga image");
    ASSERT_TRUE(StartScriptedServer({"--listing", listing, "--retr-content", content}));

    ASSERT_TRUE(RunCopy());
    // The offending bytes are shown one by one in hexadecimal, so the log line itself stays
    // readable text.
    for (const char* shown : {"j3m\\xFF0301.hex", "j3s0300\\xC0\\xAF.hex", "j3s0301\\xC2\\x85.hex"}) {
        EXPECT_TRUE(Logged(Format(IDS_REFUSED_FILE_NAME, shown))) << shown << "\n" << LogText();
    }
    EXPECT_EQ(copy->GetDownloadList(), std::vector<std::string>{"j3f1_0300.bin"});
    EXPECT_EQ(Entries(LocalFolder()), std::set<std::string>{"j3f1_0300.bin"});
}

// In LIST output a line feed in a name splits the entry over two lines. Neither half may be taken
// for a file of its own, and the entries around it still have to be read.
TEST_F(FtpCopyFixture, OnAServerWithoutMachineListingsALineFeedInANameSkipsThatEntryAlone) {
    Serve("j3m\n0301.hex", "a name with a line feed");
    Serve("j3s0400.hex", Hex(64, 7));
    Serve("j3f2_0300.bin", "slot two");
    ASSERT_TRUE(StartScriptedServer({"--no-mlsd"}));

    ASSERT_TRUE(RunCopy());
    // A refused name is no failure of the run: the result stays 0, unlike with a listed file that
    // cannot be fetched.
    EXPECT_EQ(copy->GetResult(), 0u) << LogText();
    EXPECT_TRUE(Logged(Format(IDS_REFUSED_FILE_NAME, "j3m\\x0A0301.hex"))) << LogText();
    EXPECT_EQ(Entries(LocalFolder()), (std::set<std::string>{"j3s0400.hex", "j3f2_0300.bin"}));
}

// Five entries resemble a leftover and one may go. "keep" has four characters after the prefix
// where "AbC123" has six, "Xyz789" lacks the leading dot, "Held01" is locked and "Link01" is a
// symbolic link.
TEST_F(FtpCopyFixture, DownloadFilesThatAKilledRunLeftAreRemovedAndOnlyThose) {
    Keep(".j3-download-AbC123", "left by a killed run");
    Keep(".j3-download-keep", "no name of ours");
    Keep("j3-download-Xyz789", "no name of ours either");
    Keep(".j3-download-Held01", "a live run writes this");
    std::filesystem::create_symlink(ParentFolder(), LocalFolder() + "/.j3-download-Link01");
    // Another run's lock: an open file description of its own, as another process would hold.
    const int held = ::open((LocalFolder() + "/.j3-download-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(StartServer());

    ASSERT_TRUE(RunCopy());
    ::close(held);
    EXPECT_EQ(copy->GetResult(), 0u) << LogText();
    EXPECT_TRUE(
        Logged("Removed " + LocalFolder() + "/.j3-download-AbC123, an unfinished download left by an earlier run"))
        << LogText();
    // The locked file is still there although the lock was released just above, because the sweep
    // took place during the run.
    EXPECT_EQ(Entries(LocalFolder()), (std::set<std::string>{".j3-download-keep", "j3-download-Xyz789",
                                                             ".j3-download-Held01", ".j3-download-Link01"}));
    // The link pointed to this directory, which therefore shows that the sweep did not follow it.
    EXPECT_TRUE(std::filesystem::is_directory(ParentFolder()));
}

// The sweep needs the folder's lock, but the download does not. With the lock taken elsewhere the
// sweep is left out, and the run goes on without waiting.
TEST_F(FtpCopyFixture, AFolderLockedByAnotherProgramKeepsItsLeftoversAndDoesNotHoldTheDownload) {
    Keep(".j3-download-AbC123", "left by a killed run");
    Serve("j3f2_0300.bin", "slot two");
    const int folder = ::open(LocalFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(StartServer());

    // The outcome is kept in a variable so that the descriptor, and the lock with it, is released
    // before a failing ASSERT can leave the test.
    const bool ended = RunCopy();
    ::close(folder);
    ASSERT_TRUE(ended);
    EXPECT_EQ(copy->GetResult(), 0u) << LogText();
    EXPECT_EQ(Local("j3f2_0300.bin"), "slot two");
    // Not swept while someone else holds the folder: it may be a run that is creating its file.
    EXPECT_EQ(Entries(LocalFolder()), (std::set<std::string>{".j3-download-AbC123", "j3f2_0300.bin"}));
}

}  // namespace
