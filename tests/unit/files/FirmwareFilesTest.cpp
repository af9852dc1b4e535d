/*
 * Checks which file of each firmware kind is kept from a listing or a folder, and which offered
 * names are worth fetching compared with the files already held. Consider feeds single paths into
 * a set, and Scan does the same for a folder after emptying the set. IsNewer and CollectNewer then
 * judge names from elsewhere against that state. The tables work on names alone, while the Scan
 * tests create small files in a temporary folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "files/FirmwareFiles.h"
#include "support/TempFolder.h"

namespace {

using Names = std::vector<std::string>;

struct ConsiderCase {
    const char* name;
    Names listed;  // in listing order
    // A kind left out of a row expects an empty entry, so each row also checks that no other kind
    // was filled by mistake.
    CRevisionedFileName mcu = {}, svga = {}, fpga0 = {}, fpga2 = {}, notes = {};
};
void PrintTo(const ConsiderCase& c, std::ostream* os) { *os << c.name; }

class FirmwareConsider : public ::testing::TestWithParam<ConsiderCase> {};

TEST_P(FirmwareConsider, KeepsTheEntryEachKindsRuleChooses) {
    const ConsiderCase& c = GetParam();
    CFirmwareFilesJ3 files(nullptr);
    // The order of the calls matters: some kinds keep the first of equals, others the last one
    // seen.
    for (const std::string& name : c.listed) files.Consider(name);
    EXPECT_EQ(files.GetMcuFile(), c.mcu);
    EXPECT_EQ(files.GetSvgaFile(), c.svga);
    EXPECT_EQ(files.GetFpgaFile(0), c.fpga0);
    EXPECT_EQ(files.GetFpgaFile(2), c.fpga2);
    EXPECT_EQ(files.GetReleaseNotesFile(), c.notes);
    for (int slot : {1, 3, 4}) EXPECT_FALSE(files.HasFpgaFile(slot));
    // Slot numbers outside 0 to 4 are answered with false, so callers need no range check of their
    // own.
    EXPECT_FALSE(files.HasFpgaFile(5));
    EXPECT_FALSE(files.HasFpgaFile(-1));
}

// MCU files compete by revision, and on a tie the first stays. For SVGA, FPGA slots and notes the
// last one listed wins even if it is lower: 110 followed by 104 leaves 104. J3F2_0400.bin does not
// count because of its capitals. The notes get revision 3 from the digit in their own name.
INSTANTIATE_TEST_SUITE_P(
    Listings, FirmwareConsider,
    ::testing::Values(
        ConsiderCase{
            "HighestMcuRevisionWins", {"/f/j3m0120.hex", "/f/j3m0121.hex", "/f/j3m0119.hex"}, {"/f/j3m0121.hex", 121}},
        ConsiderCase{"FirstOfEqualMcuRevisionsWins", {"/f/j3m0121.hex", "/f/j3m0121a.hex"}, {"/f/j3m0121.hex", 121}},
        ConsiderCase{"McuNamesEndingInBAreNotMcu",
                     {"/f/j3m0120.hex", "/f/j3m0122B.hex", "/f/j3m0123b.hex"},
                     {"/f/j3m0120.hex", 120}},
        ConsiderCase{"LastSvgaWins", {"/f/j3s0110.hex", "/f/j3s0104.hex"}, {}, {"/f/j3s0104.hex", 104}},
        ConsiderCase{"LastFpgaOfEachSlotWins",
                     {"/f/j3f0_0105.bin", "/f/j3f2_0300.bin", "/f/j3f0_0102.BIN", "/f/J3F2_0400.bin"},
                     {},
                     {},
                     {"/f/j3f0_0102.BIN", 102},
                     {"/f/j3f2_0300.bin", 300}},
        ConsiderCase{"ReleaseNotesAndOthers",
                     {"/f/j3fwnotes.rtf", "/f/readme.txt", "/f/.", "/f/..", "/g/J3FWNOTES.RTF", "/f/j3f10213.bin"},
                     {},
                     {},
                     {},
                     {},
                     {"/g/J3FWNOTES.RTF", 3}}),
    [](const auto& info) { return std::string(info.param.name); });

class FirmwareFilesTest : public ::testing::Test {
protected:
    // The content does not matter, since the files are chosen by name.
    std::string Touch(const std::string& name) { return m_folder.Write(name, "x"); }
    CTempFolder m_folder;
    CFirmwareFilesJ3 m_files{nullptr};
};

TEST_F(FirmwareFilesTest, ScanTakesTheFolderEntriesWithTheirFullPaths) {
    for (const char* name : {"j3m0120.hex", "j3m0121.hex", "j3m0119.hex", "j3m0122B.hex", "j3s0110.hex",
                             "j3f0_0102.BIN", "J3F1_0102.bin", "j3f7_0102.bin", "j3fwnotes.rtf", "readme.txt"}) {
        Touch(name);
    }
    std::filesystem::create_directory(m_folder / "j3m0200.hex");  // a folder is no firmware file
    // The path is given with a trailing slash here and without one in other tests; the stored
    // paths must come out the same, with a single separator.
    m_files.Scan(m_folder.Path() + "/");
    // The folder named j3m0200.hex would win with revision 200 if Scan did not leave folders out.
    EXPECT_EQ(m_files.GetMcuFile(), (CRevisionedFileName{m_folder / "j3m0121.hex", 121}));
    EXPECT_EQ(m_files.GetSvgaFile(), (CRevisionedFileName{m_folder / "j3s0110.hex", 110}));
    EXPECT_EQ(m_files.GetFpgaFile(0), (CRevisionedFileName{m_folder / "j3f0_0102.BIN", 102}));
    EXPECT_FALSE(m_files.HasFpgaFile(1));
    EXPECT_EQ(m_files.GetReleaseNotesFile().path, m_folder / "j3fwnotes.rtf");
    EXPECT_TRUE(m_files.HasRequiredFiles());
    EXPECT_FALSE(m_files.IsEmpty());
}

TEST_F(FirmwareFilesTest, ScanListsTheFolderByNameSoTheLastSvgaAndFpgaFilesAreTheHighest) {
    // Created in neither name order nor its reverse, so no file system lists them sorted by chance.
    for (const char* revision : {"0104", "0120", "0099", "0110"}) {
        Touch(std::string("j3s") + revision + ".hex");
        Touch(std::string("j3f0_") + revision + ".bin");
    }
    // Sorted by name, the equally long numbers run 0099, 0104, 0110, 0120, so the rule that the
    // last one wins ends at 120. With numbers of different length, name order and revision order
    // could differ.
    m_files.Scan(m_folder.Path());
    EXPECT_EQ(m_files.GetSvgaFile(), (CRevisionedFileName{m_folder / "j3s0120.hex", 120}));
    EXPECT_EQ(m_files.GetFpgaFile(0), (CRevisionedFileName{m_folder / "j3f0_0120.bin", 120}));
}

TEST_F(FirmwareFilesTest, ScanStartsEmptyAndAFolderThatCannotBeListedLeavesItEmpty) {
    Touch("j3m0120.hex");
    Touch("j3s0104.hex");
    m_files.Scan(m_folder.Path());
    // Makes sure there is something to clear; otherwise the emptiness after the second Scan would
    // prove nothing.
    ASSERT_EQ(m_files.GetMcuFile().path, m_folder / "j3m0120.hex");

    // The current directory belongs to the whole process and relative paths depend on it, so a
    // Scan, even a failing one, has to leave it alone.
    char before[PATH_MAX];
    ASSERT_TRUE(::getcwd(before, sizeof before));
    m_files.Scan(m_folder / "missing");
    EXPECT_TRUE(m_files.IsEmpty());
    EXPECT_FALSE(m_files.HasSvgaFile());
    EXPECT_EQ(m_files.GetMcuFile(), CRevisionedFileName{});
    char after[PATH_MAX];
    ASSERT_TRUE(::getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
}

TEST_F(FirmwareFilesTest, AFolderWithoutMcuFirmwareLacksTheRequiredFiles) {
    Touch("j3s0104.hex");
    Touch("j3f0_0102.bin");
    m_files.Scan(m_folder.Path());
    // Files of the other kinds do not make up for missing MCU firmware.
    EXPECT_FALSE(m_files.HasRequiredFiles());
    EXPECT_FALSE(m_files.IsEmpty());  // the other kinds count for IsEmpty
    EXPECT_EQ(FormatMissingFirmwareText("J3"),
              "Firmware folder does not contain required J3 firmware files\r\nClick \"Copy new files from "
              "Ulvanter\"\r\nor navigate to a folder containing J3 firmware files");

    // The same folder is empty for the base class, which passes over the SVGA and FPGA files that
    // CFirmwareFilesJ3 counts.
    CFirmwareFiles mcuOnly(nullptr);
    mcuOnly.Scan(m_folder.Path());
    EXPECT_TRUE(mcuOnly.IsEmpty());  // the base set holds only the MCU firmware and the notes
}

TEST_F(FirmwareFilesTest, IsNewerComparesWithTheEntryOfTheSameKindAndSlot) {
    for (const char* name : {"/f/j3m0121.hex", "/f/j3s0104.hex", "/f/j3f2_0300.bin", "/f/j3fwnotes.rtf"}) {
        m_files.Consider(name);
    }
    // A name is newer only if its revision is above the held one, so equal is false. Slot 3 holds
    // nothing, so even revision 1 is newer there. The notes are newer at all times, while names of
    // no known kind, the B ending included, are not.
    const std::pair<const char*, bool> cases[] = {
        {"j3m0122.hex", true},   {"j3m0121.hex", false},  {"j3m0122B.hex", false},  {"j3s0105.hex", true},
        {"j3s0104.hex", false},  {"j3f2_0301.bin", true}, {"j3f2_0300.bin", false}, {"j3f3_0001.bin", true},
        {"j3fwnotes.rtf", true}, {"readme.txt", false},   {"j3f7_0900.bin", false}};
    for (const auto& [name, newer] : cases) EXPECT_EQ(m_files.IsNewer(name), newer) << name;
}

struct CollectCase {
    const char* name;
    Names local;
    Names server;  // in listing order
    Names expected;
};
void PrintTo(const CollectCase& c, std::ostream* os) { *os << c.name; }

class FirmwareCollectNewer : public ::testing::TestWithParam<CollectCase> {};

TEST_P(FirmwareCollectNewer, ListsOnlyTheHighestNewerFilePerKind) {
    const CollectCase& c = GetParam();
    CFirmwareFilesJ3 files(nullptr);
    for (const std::string& path : c.local) files.Consider(path);
    Names list;
    // The return value only says that the name was acceptable. It is true as well for names that
    // add nothing to the list, such as readme.txt or an older revision.
    for (const std::string& name : c.server) EXPECT_TRUE(files.CollectNewer(name, list)) << name;
    EXPECT_EQ(list, c.expected);
}

// The list holds at most one MCU file, one SVGA file and one file per FPGA slot, whereas notes are
// added each time. A higher revision takes over the place of the lower: j3m0122B.hex lands at the
// front, where j3m0100.hex stood. Names with the B ending are accepted here although IsNewer turns
// them down.
INSTANTIATE_TEST_SUITE_P(
    Listings, FirmwareCollectNewer,
    ::testing::Values(
        CollectCase{
            "EqualLocalRevisionIsNotFetched", {"/f/j3m0121.hex"}, {"j3m0121.hex", "j3m0123.hex"}, {"j3m0123.hex"}},
        CollectCase{
            "OrderDoesNotMatter", {"/f/j3m0121.hex"}, {"j3m0123.hex", "j3m0121.hex", "j3m0122.hex"}, {"j3m0123.hex"}},
        // The B ending is not tested for server names.
        CollectCase{"McuBNameCounts", {"/f/j3m0121.hex"}, {"j3m0122B.hex"}, {"j3m0122B.hex"}},
        CollectCase{"LaterHigherReplacesInPlace",
                    {},
                    {"j3m0100.hex", "j3fwnotes.rtf", "j3m0122B.hex", "j3s0100.hex"},
                    {"j3m0122B.hex", "j3fwnotes.rtf", "j3s0100.hex"}},
        CollectCase{"ReleaseNotesEveryTime",
                    {"/f/j3fwnotes.rtf"},
                    {"j3fwnotes.rtf", "j3fwnotes.rtf"},
                    {"j3fwnotes.rtf", "j3fwnotes.rtf"}},
        CollectCase{
            "FpgaSlotsApart",
            {"/f/j3f1_0200.bin"},
            {"j3f0_0105.bin", "j3f1_0200.bin", "j3f0_0102.bin", "j3f1_0201.bin", "j3f7_0900.bin", "J3F2_0100.bin"},
            {"j3f0_0105.bin", "j3f1_0201.bin"}},
        CollectCase{"SvgaAgainstLocal", {"/f/j3s0110.hex"}, {"j3s0104.hex", "j3s0111.hex"}, {"j3s0111.hex"}},
        CollectCase{"OtherNames", {}, {"readme.txt", "j3m.zip", "j3x0100.hex"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareCollectNewerNames, ANameThatCouldLeaveTheFolderIsRefused) {
    const CFirmwareFilesJ3 files(nullptr);
    Names list;
    // Most of these would be newer files of a known kind by their last part, since the set is
    // empty. The refusal has to come before that comparison and must leave the list untouched.
    for (const char* name : {"../j3m0900.hex", "sub/j3s0900.hex", "..\\j3fwnotes.rtf", "j3m0900.hex\r", "..", ""}) {
        EXPECT_FALSE(files.CollectNewer(name, list)) << name;
    }
    EXPECT_TRUE(list.empty());
}

}  // namespace
