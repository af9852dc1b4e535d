#include <gtest/gtest.h>

#include "download/FtpClient.h"
#include "download/FtpCopy.h"
#include "download/InternetErrorText.h"
#include "text/ErrorText.h"
#include "text/Utf8.h"

namespace {

TEST(FtpServerSetting, PlainAnonymousAddressesAreAcceptedOthersRefused) {
    struct Case {
        const char* text;
        bool ok;
        const char* url;
    };
    const Case cases[] = {
        {"ftp.ulvanter.example", true, "ftp://ftp.ulvanter.example:21/"},
        {"  ftp.ulvanter.example ", true, "ftp://ftp.ulvanter.example:21/"},
        {"FTP://127.0.0.1:2121", true, "ftp://127.0.0.1:2121/"},
        {"ftp://127.0.0.1:2121/", true, "ftp://127.0.0.1:2121/"},
        {"ftp://mirror.lan/pub/ulvanter/", true, "ftp://mirror.lan:21/pub/ulvanter/"},
        {"host:65535", true, "ftp://host:65535/"},
        {"ftp://[::1]:2121/x", true, "ftp://[::1]:2121/x/"},
        {"http://ftp.ulvanter.example/", false, ""},
        {"ftp://user:secret@host/", false, ""},
        {"ftp://host:0/", false, ""},
        {"ftp://host:65536/", false, ""},
        {"ftp://host:/", false, ""},
        {"ftp:///path", false, ""},
        {"", false, ""},
        {"ftp://host/a b", false, ""},
        {"ftp://host/a?b", false, ""},
        {"ftp://ho st/", false, ""},
        {"ftp://host/\r\nDELE x", false, ""},
        {"ftp://[::1/", false, ""},
    };
    for (const Case& c : cases) {
        FtpServerAddress address;
        address.host = "unchanged";
        EXPECT_EQ(ParseFtpServer(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.Url(), c.url) << c.text;
        } else {
            EXPECT_EQ(address.host, "unchanged") << c.text;
        }
    }
}

TEST(FtpListing, MachineListingLinesGiveNamesAndKindsAndALineFeedInANameKeepsItsEntryTogether) {
    // As the transfer library hands over an ASCII listing: line feeds, and CRLF left by a server
    // that sent its own.
    const std::vector<FtpEntry> entries = ParseMachineListing(
        "no facts before any entry\n"
        "type=cdir;perm=el; .\n"
        "Type=File;Size=12; j3m0123.hex\r\n"
        "size=1;type=dir; firmware old\n"
        "type=OS.unix=slink:/etc/passwd; j3s0300.hex\n"
        "type=file; name with  spaces.bin\n"
        "type=file; j3m\n0200.hex\n"    // a line feed in a name splits its line
        "type=file; j3m\n0202 x.hex\n"  // a piece without facts, however it looks
        "type=file; j3m\r0201.hex\n"    // a lone CR stays, for the name check to refuse
        "size=3; j3fwnotes.rtf\n"
        "type=file; last-without-line-end");
    const std::vector<std::pair<FtpEntry::Kind, std::string>> expected = {{FtpEntry::Directory, "."},
                                                                          {FtpEntry::File, "j3m0123.hex"},
                                                                          {FtpEntry::Directory, "firmware old"},
                                                                          {FtpEntry::Other, "j3s0300.hex"},
                                                                          {FtpEntry::File, "name with  spaces.bin"},
                                                                          {FtpEntry::File, "j3m\n0200.hex"},
                                                                          {FtpEntry::File, "j3m\n0202 x.hex"},
                                                                          {FtpEntry::File, "j3m\r0201.hex"},
                                                                          {FtpEntry::File, "j3fwnotes.rtf"},
                                                                          {FtpEntry::File, "last-without-line-end"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].kind, expected[i].first) << i;
        EXPECT_EQ(entries[i].name, expected[i].second) << i;
    }
}

TEST(FtpListing, ListLinesGiveNamesAndKindsAndALineFeedInANameKeepsItsEntryTogether) {
    std::vector<std::string> unreadable;
    const std::vector<FtpEntry> entries = ParseListLines(
        "garbage before any entry\n"
        "total 12\n"
        "-rw-r--r--    1 1000     1000         1234 Dec 18 10:00 j3m0123.hex\n"
        "drwxr-xr-x    2 ftp      ftp          4096 Jan  1  2025 old firmware\n"
        "lrwxrwxrwx    1 0        0               7 Dec 18 10:00 j3s0300.hex -> /etc/x\n"
        "-rw-r--r--    1 ftp      ftp            10 Dec 18 10:00 j3m\n"
        "0301.hex\n"
        "-rw-r--r--    1 ftp      ftp            10 Dec 18 10:00  two  spaces.bin\r\n"
        "-rw-r--r--   1 ftp         10 Dec 18 10:00 no-group.bin\n"
        "12-18-26  10:00AM       <DIR>          dos dir\n"
        "12-18-26  10:00AM                 1234 j3f1_0300.bin\n",
        unreadable);
    const std::vector<std::pair<FtpEntry::Kind, std::string>> expected = {{FtpEntry::File, "j3m0123.hex"},
                                                                          {FtpEntry::Directory, "old firmware"},
                                                                          {FtpEntry::Other, "j3s0300.hex -> /etc/x"},
                                                                          {FtpEntry::File, "j3m\n0301.hex"},
                                                                          {FtpEntry::File, " two  spaces.bin"},
                                                                          {FtpEntry::File, "no-group.bin"},
                                                                          {FtpEntry::Directory, "dos dir"},
                                                                          {FtpEntry::File, "j3f1_0300.bin"}};
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].kind, expected[i].first) << i;
        EXPECT_EQ(entries[i].name, expected[i].second) << i;
    }
    EXPECT_EQ(unreadable, std::vector<std::string>{"garbage before any entry"});
}

TEST(FtpErrors, LibraryResultsBecomeResultCodes) {
    const std::pair<int, DWORD> cases[] = {
        {0, 0},       // CURLE_OK
        {7, 12007},   // could not connect
        {28, 12028},  // time-out
        {42, ERROR_CANCELLED},
        {78, ERROR_FILE_NOT_FOUND},
        {9, 12003},   // the server refused the directory change: its answer tells why
        {67, 12003},  // login refused
        {19, 12003},  // RETR refused
    };
    for (const auto& [curl, code] : cases) EXPECT_EQ(ToInternetError(curl, false), code) << curl;
    EXPECT_EQ(ToInternetError(56, true), ERROR_CANCELLED);  // a cancel shows as such, whatever broke
}

TEST(FtpText, ServerNamesAreShownWithoutControlCharactersAndJoinedToTheFolder) {
    EXPECT_EQ(PrintableName("j3m\n0200.hex\x7F\t"), "j3m\\x0A0200.hex\\x7F\\x09");
    EXPECT_EQ(PrintableName("j3m0200 ü.hex"), "j3m0200 ü.hex");
    // Bytes that are no UTF-8 are shown by their values, and good text after them stays.
    EXPECT_EQ(PrintableName("j3m\xFF\xC3\xBC.hex\xC3"), "j3m\\xFF\xC3\xBC.hex\\xC3");
    EXPECT_EQ(PrintableName("j3s\xC0\xAF\xC2\x85"), "j3s\\xC0\\xAF\\xC2\\x85");
    EXPECT_EQ(JoinFolder("/home/u/fw/", "a.hex"), "/home/u/fw/a.hex");
    EXPECT_EQ(JoinFolder("/home/u/fw", "a.hex"), "/home/u/fw/a.hex");
    EXPECT_EQ(JoinFolder("/", "a.hex"), "/a.hex");
}

TEST(FtpText, InternetCodesAreTheTransferLibrarysTexts) {
    const std::string resolve = GetErrorText(12000 + 6);  // could not resolve host
    EXPECT_FALSE(resolve.empty());
    EXPECT_EQ(resolve, GetInternetErrorText(12000 + 6));
    EXPECT_NE(resolve, GetErrorText(12000 + 7));
    EXPECT_EQ(GetErrorText(12175), "");  // beyond the library's codes
}

TEST(FtpText, TheExtendedErrorNamesTheServersAnswerNotAUrlFault) {
    SetLastServerResponse(550, "550 No such file or directory.");
    const std::string text = GetErrorText(12003);
    EXPECT_EQ(text.find("URL"), std::string::npos) << text;
    EXPECT_NE(text.find("The server answered: 550 No such file or directory."), std::string::npos);
    SetLastServerResponse(0, "");
}

}  // namespace
