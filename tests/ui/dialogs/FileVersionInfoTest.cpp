/*
 * Checks how a program's version record is built, found and turned into text. The running
 * program's record is compared with the build's version macros, while records made by
 * BuildVersionRecord are written to temporary files, among filler or damaged, and read back. As
 * one CFileVersionInfo can be read into repeatedly, failed reads are also checked to clear what it
 * held. The last test covers the text that names the operating system.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "Version.h"
#include "files/ConfigurationFile.h"
#include "frontend/ProgramLines.h"
#include "text/Format.h"
#include "ui/FileVersionInfo.h"

namespace {

// ProductName is left out on purpose, so that a test can see its field stay empty; SomethingElse
// is a key that must not disturb the others.
const std::vector<std::pair<std::string, std::string>> kTestStrings = {
    {"CompanyName", "Ulvanter"},          {"FileDescription", "Test Program"}, {"FileVersion", "1.2.3.4"},
    {"LegalCopyright", "Copyright test"}, {"SomethingElse", "ignored"},
};

TEST(FileVersionInfo, TheRunningProgramCarriesTheBuildsVersion) {
    CFileVersionInfo info;
    ASSERT_TRUE(info.ReadModule());
    EXPECT_EQ(info.FileDescription, J3_FILE_DESCRIPTION);
    EXPECT_EQ(info.FileVersion, J3_VERSION_TEXT);
    EXPECT_EQ(info.CompanyName, "Ulvanter");
    EXPECT_NE(info.LegalCopyright.find("Ulvanter"), std::string::npos);
    EXPECT_EQ(info.m_fixedInfo.signature, 0xFEEF04BDu);
    EXPECT_EQ(info.GetVersionPart(3), J3_VERSION_MAJOR + 0);
    EXPECT_EQ(info.GetVersionPart(2), J3_VERSION_MINOR + 0);
    EXPECT_EQ(info.GetVersionPart(1), J3_VERSION_PATCH + 0);
    EXPECT_EQ(info.GetVersionPart(0), J3_VERSION_TWEAK + 0);
    EXPECT_EQ(info.GetVersionPart(4), 0);
    EXPECT_EQ(info.GetVersionPart(-1), 0);
    // The address serves only as a non-null argument. The refusal must also clear the strings read
    // before.
    EXPECT_FALSE(info.ReadModule(&info)) << "only the program itself is known";
    EXPECT_TRUE(info.FileVersion.empty());
}

TEST(FileVersionInfo, ProgramTitleIsDescriptionAndRevision) {
    const std::string expected = Format("%s Revision %u.%u.%u.%u", J3_FILE_DESCRIPTION, J3_VERSION_MAJOR + 0,
                                        J3_VERSION_MINOR + 0, J3_VERSION_PATCH + 0, J3_VERSION_TWEAK + 0);
    EXPECT_EQ(GetProgramTitle(), expected);
    // Compares addresses, not text: both calls must return a reference to the same string.
    EXPECT_EQ(&GetProgramTitle(), &GetProgramTitle()) << "kept for the run";
    EXPECT_EQ(GetProgramTitle(), GetUtilityRevisionText()) << "configuration files name the same revision";
}

TEST(FileVersionInfo, ReadsTheRecordOfAProgramFile) {
    CTempDir dir;
    const std::string record = BuildVersionRecord(kTestStrings);
    // Before, at and across the boundaries of the pieces the file is read in.
    for (std::size_t offset : {std::size_t{0}, std::size_t{100}, (std::size_t{1} << 20) - 10,
                               (std::size_t{1} << 20) - record.size() / 2, std::size_t{3} << 20}) {
        // The filler decides where the record starts. Offset (1 << 20) - 10 leaves ten bytes of it
        // before the 1 MiB mark, the next offset puts half on each side, and 3 << 20 starts it
        // exactly on a multiple. The 5000 bytes behind it make sure its end is not taken from the
        // end of the file.
        const std::string path = dir.Write("program", std::string(offset, '\x7F') + record + std::string(5000, 'x'));
        CFileVersionInfo info;
        ASSERT_TRUE(info.ReadFromFile(path)) << "record at " << offset;
        EXPECT_EQ(FormatProgramTitle(info), "Test Program Revision 1.2.3.4");
        EXPECT_EQ(info.GetVersionPart(3), 1);
        EXPECT_EQ(info.GetVersionPart(0), 4);
        EXPECT_EQ(info.LegalCopyright, "Copyright test");
        EXPECT_TRUE(info.ProductName.empty());
    }
}

TEST(FileVersionInfo, FindsNoRecordWhereThereIsNone) {
    CTempDir dir;
    const std::string record = BuildVersionRecord(kTestStrings);
    const std::string fifo = dir.Path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A well-formed record, yet refused below: without a FileVersion it does not count as one.
    const std::string noVersion = BuildVersionRecord({{"FileDescription", "No version"}});
    // "cut" lacks the record's last three bytes. The folder itself and the FIFO are not regular
    // files, and the FIFO has no writer, so a read that waited for one would never end.
    for (const std::string& path : {dir.Write("empty", ""), dir.Write("plain", std::string(200000, 'a')),
                                    dir.Write("cut", record.substr(0, record.size() - 3)),
                                    dir.Write("noversion", noVersion), dir.Path() + "/missing", dir.Path(), fifo}) {
        CFileVersionInfo info;
        // Filled first, so that the empty fields below prove clearing and not just a fresh object.
        ASSERT_TRUE(info.ReadModule());
        EXPECT_FALSE(info.ReadFromFile(path)) << path;
        EXPECT_TRUE(info.FileDescription.empty()) << "a failed read leaves nothing of the last one";
        EXPECT_EQ(info.m_fixedInfo.signature, 0u);
        EXPECT_EQ(FormatProgramTitle(info), "");
    }
    // A broken copy of the marker before the real record does not hide it.
    const std::string path = dir.Write("two", record.substr(0, 20) + "junk" + record);
    CFileVersionInfo info;
    EXPECT_TRUE(info.ReadFromFile(path));
    EXPECT_EQ(info.FileDescription, "Test Program");
}

TEST(FileVersionInfo, TheInstalledProgramFileHoldsItsRecord) {
    CFileVersionInfo info;
    // The link leads to the running binary, so the record is searched for in the file's bytes and
    // must give the same title as the one the program reports of itself.
    ASSERT_TRUE(info.ReadFromFile("/proc/self/exe"));
    EXPECT_EQ(FormatProgramTitle(info), GetProgramTitle());
}

// The system is named the Linux way, as "uname -sr" and os-release do; it read "OS Version 6.1
// Build 0 Debian ..." in another system's words.
TEST(OsVersionText, KernelNameAndReleaseThenTheDistribution) {
    struct Case {
        OsVersion version;
        const char* text;
    };
    // An empty distribution drops the comma with it: 5, 15, 167 gives just "Linux 5.15.167".
    for (const Case& c :
         {Case{{"Linux", 6, 1, 0, "Debian GNU/Linux 12 (bookworm)"}, "Linux 6.1.0, Debian GNU/Linux 12 (bookworm)"},
          Case{{"Linux", 5, 15, 167, ""}, "Linux 5.15.167"}}) {
        EXPECT_EQ(FormatOsVersionText(c.version), c.text);
    }
    // The rest of the text depends on the machine, so only its start is compared. The dot after
    // the minor number keeps 6.1 from matching a text that begins with 6.12.
    const OsVersion here = GetOsVersion();
    EXPECT_EQ(
        GetOsVersionText().rfind("Linux " + std::to_string(here.major) + "." + std::to_string(here.minor) + ".", 0), 0u)
        << GetOsVersionText();
}

}  // namespace
