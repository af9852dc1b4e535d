/*
 * Checks that Intel HEX text loads into a window of memory as it should, and that broken text is
 * refused with the right error code and line number. The tests build the text from record helpers,
 * write it into a temporary folder and load it with a low address, an exclusive high address, a
 * block size and a fill word. They then read back bytes, window limits, the used end and the word
 * sum. A failure shows as a false result plus the last-error value, so several tests clear that
 * value first to keep an older code from passing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HexRecords.h"
#include "files/HexImage.h"
#include "platform/LastError.h"
#include "support/TempFolder.h"
#include "text/MessageTable.h"

namespace {

// Puts four bytes together in little-endian order, so 01 00 00 80 gives 0x80000001. Only the
// address of the first byte is checked, so the caller must leave room for the other three. The
// value for an address outside the image differs from the words expected in this file, so such an
// address fails the comparison instead of crashing the test.
DWORD WordAt(const CHexImage& image, DWORD address) {
    const std::uint8_t* p = image.GetPointer(address);
    if (!p) return 0xDEADBEEF;
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// True when every byte of [from, to) holds the MCU fill pattern FF FF FF 00.
bool IsMcuFill(const CHexImage& image, DWORD from, DWORD to) {
    static const std::uint8_t pattern[4] = {0xFF, 0xFF, 0xFF, 0x00};
    for (DWORD a = from; a < to; ++a) {
        // The pattern is counted from the start of the window, not from `from`, so a range may
        // begin inside a word: 0x4013 is offset 0x13 and must hold the fourth pattern byte, 0x00.
        // The pointer is not tested, so the range has to lie inside the loaded window. An empty
        // range counts as fill.
        if (*image.GetPointer(a) != pattern[(a - MCU_IMAGE_LOW) % 4]) return false;
    }
    return true;
}

// Google Test builds a new fixture object for each test, so no folder or image carries over from
// one test to the next.
class HexImageTest : public ::testing::Test {
protected:
    // Uses the same file name on each call, so a second load in one test replaces the first file,
    // and a test can pass image.hex to VerifyHexFile afterwards.
    bool LoadMcu(const std::string& content) {
        return m_image.Load(m_folder.Write("image.hex", content), MCU_IMAGE_LOW, MCU_IMAGE_HIGH, IMAGE_BLOCK_SIZE,
                            MCU_IMAGE_FILL);
    }
    CTempFolder m_folder;
    CHexImage m_image;
};

struct BadFile {
    const char* name;
    std::string content;
    DWORD code;
    // Counted from 1. When a file ends too early this is the line reached after its last line end,
    // so two complete records without an end record give 3.
    DWORD line;
};
// Google Test finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the raw bytes of the structure.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// WithParamInterface is used because HexImageTest already derives from ::testing::Test;
// TestWithParam would bring in that base a second time.
class HexImageErrors : public HexImageTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(HexImageErrors, FailWithTheirCodeAndTheLineWhereReadingStopped) {
    const BadFile& c = GetParam();
    SetLastError(0);
    EXPECT_FALSE(LoadMcu(c.content));
    EXPECT_EQ(GetLastError(), c.code) << std::hex << GetLastError();
    EXPECT_EQ(m_image.GetLineNumber(), c.line);
    EXPECT_FALSE(m_image.GetLoadResult());

    // VerifyHexFile reads the file LoadMcu has just written and must stop at the same line with
    // the same code. The error is cleared again so that the code left by the load cannot pass for
    // this one.
    DWORD line = 0;
    SetLastError(0);
    EXPECT_FALSE(VerifyHexFile(m_folder / "image.hex", &line));
    EXPECT_EQ(GetLastError(), c.code);
    EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Records, HexImageErrors,
    ::testing::Values(
        BadFile{"RecordTypeAboveFive", HexData(0x4000, {1, 2}) + "\r\n" + HexRecord(0x0A, 0, {}) + HEX_EOF,
                J3_E_HEX_RECORD_TYPE, 3},
        BadFile{"LineChecksum", HexData(0x4000, {1, 2, 3}) + HexRecord(0, 0x4010, {4}, 1) + HEX_EOF,
                J3_E_HEX_LINE_CHECKSUM, 2},
        BadFile{"NonHexCharacterInData", ":0240000001G2BB\r\n" + HEX_EOF, J3_E_UNEXPECTED_HEX_CHARACTER, 1},
        BadFile{"SpaceInsideRecord", ":02400000 0102B9\r\n" + HEX_EOF, J3_E_UNEXPECTED_HEX_CHARACTER, 1},
        BadFile{"TruncatedInsideRecord", HexData(0x4000, Bytes(16, 0)) + ":1040100000010203",
                J3_E_UNEXPECTED_HEX_CHARACTER, 2},
        BadFile{"TruncatedBeforeChecksum", ":0140000001", J3_E_UNEXPECTED_HEX_CHARACTER, 1},
        BadFile{"NoEndOfFileRecord", HexData(0x4000, {1}) + HexData(0x4001, {2}), J3_E_HEX_NO_EOF_RECORD, 3},
        BadFile{"EmptyFile", "", J3_E_HEX_NO_EOF_RECORD, 1},
        // A colon that is not the first character of its line starts no record.
        BadFile{"EndRecordNotInFirstColumn", HexData(0x4000, {1}) + " :00000001FF\r\n", J3_E_HEX_NO_EOF_RECORD, 3},
        BadFile{"ColonAfterARecordOnItsLine", HexData(0x4000, {1}).substr(0, 13) + ":00000001FF\r\n",
                J3_E_HEX_NO_EOF_RECORD, 2},
        // An address base needs its two bytes; with one there is no base to take.
        BadFile{"ShortLinearBase", HexRecord(4, 0, {0x1D}) + HEX_EOF, J3_E_HEX_DATA_LENGTH, 1},
        BadFile{"ShortSegmentBase", HexRecord(2, 0, {}) + HEX_EOF, J3_E_HEX_DATA_LENGTH, 1},
        // A record whose colon was lost is no text to skip: its bytes would be missing.
        BadFile{"RecordWithoutItsColon", HexData(0x4000, {1}) + HexData(0x4001, {2}).substr(1) + HEX_EOF,
                J3_E_HEX_NO_COLON, 2},
        BadFile{"LastLineWithoutColonOrLineEnd", HexData(0x4000, {1}) + "00000001FF", J3_E_HEX_NO_COLON, 2},
        BadFile{"HexDigitsAfterLfOnly", HexData(0x4000, {1}) + "\n0A\n" + HEX_EOF, J3_E_HEX_NO_COLON, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexImageTest, EndRecordAloneLoadsAndLeavesTheWindowAllFill) {
    ASSERT_TRUE(LoadMcu(HEX_EOF));
    EXPECT_TRUE(m_image.GetLoadResult());
    // The window runs from 0x4000 up to but not including 0x55800, which makes 0x51800 bytes or
    // 0x14600 words.
    EXPECT_EQ(m_image.GetDataLength(), 0x51800u);
    EXPECT_EQ(m_image.GetAllocatedSize(), 0x51800u);
    EXPECT_EQ(m_image.GetLowAddress(), MCU_IMAGE_LOW);
    EXPECT_EQ(m_image.GetHighAddress(), MCU_IMAGE_HIGH);
    EXPECT_EQ(m_image.GetLineNumber(), 1u);
    EXPECT_TRUE(IsMcuFill(m_image, MCU_IMAGE_LOW, MCU_IMAGE_HIGH));
    // The fill takes part in the unmasked sum: 0x14600 words of 0x00FFFFFF.
    EXPECT_EQ(m_image.Sum(), static_cast<DWORD>(0x14600ull * 0x00FFFFFF));
}

TEST_F(HexImageTest, LinesWithoutALeadingColonAreSkippedAndNothingAfterTheEndIsRead) {
    // Text that is not hex digits alone: a comment, a blank line, a record behind a space, hex
    // digits with a blank after them, a word made of hex digits and other letters.
    const std::string file = "; comment line\r\n\r\n  :0240000011222B\r\n0A0B \r\nBEEFY\n" +
                             HexData(0x4000, {0xAA, 0xBB}) + "\n" + HEX_EOF + "garbage :0Z after the end\r\n0102\r\n";
    ASSERT_TRUE(LoadMcu(file));
    EXPECT_EQ(*m_image.GetPointer(0x4000), 0xAA);
    EXPECT_EQ(*m_image.GetPointer(0x4001), 0xBB);
    EXPECT_EQ(m_image.GetLineNumber(), 8u);
}

TEST_F(HexImageTest, RecordBrokenOverLinesAndLowerCaseHexAreRead) {
    ASSERT_TRUE(LoadMcu(":0340\r\n0000\nab\r\ncdEF\r\n56\r\n" + HEX_EOF));
    EXPECT_EQ(*m_image.GetPointer(0x4000), 0xAB);
    EXPECT_EQ(*m_image.GetPointer(0x4001), 0xCD);
    EXPECT_EQ(*m_image.GetPointer(0x4002), 0xEF);
    EXPECT_EQ(m_image.GetLineNumber(), 6u);
}

TEST_F(HexImageTest, RecordsAreCopiedOnlyWhenTheyStartInsideTheWindowAndAreCutAtItsEnd) {
    // The first record covers 0x3FF0 to 0x400F, so its second half would fall inside the window if
    // records were cut at the low end too. Segment 0x5000 gives the base 0x50000, so the second
    // record starts at 0x557F0 and would reach 0x55810. Just its first sixteen bytes, 0x40 to
    // 0x4F, fit below 0x55800.
    const std::string file =
        HexData(0x3FF0, Bytes(32, 1)) + HexSegmentBase(0x5000) + HexData(0x57F0, Bytes(32, 0x40)) + HEX_EOF;
    ASSERT_TRUE(LoadMcu(file));
    // Starting below the window, the first record is skipped whole.
    EXPECT_TRUE(IsMcuFill(m_image, 0x4000, 0x4010));
    for (DWORD a = 0x557F0; a < 0x55800; ++a) EXPECT_EQ(*m_image.GetPointer(a), 0x40 + (a - 0x557F0));
    EXPECT_TRUE(IsMcuFill(m_image, 0x4000, 0x557F0));
    EXPECT_EQ(m_image.GetPointer(0x55800), nullptr);
    EXPECT_EQ(m_image.GetPointer(0x3FFF), nullptr);
}

struct BaseCase {
    const char* name;
    std::string content;
    DWORD address;  // where the data byte 0x5A must land
};
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class HexImageBases : public HexImageTest, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(HexImageBases, AddressBaseAppliesUntilTheNextBaseRecord) {
    const BaseCase& c = GetParam();
    ASSERT_TRUE(m_image.Load(m_folder.Write("b.hex", c.content), SVGA_IMAGE_LOW, SVGA_IMAGE_HIGH, IMAGE_BLOCK_SIZE,
                             SVGA_IMAGE_FILL))
        << std::hex << GetLastError();
    EXPECT_EQ(*m_image.GetPointer(c.address), 0x5A);
    const auto data = m_image.GetData();
    // The marker must be the one byte that differs from the fill. The 0x77 of OnlyInWindow would
    // raise the count to 2 if it were stored.
    EXPECT_EQ(std::count_if(data.begin(), data.end(), [](std::uint8_t b) { return b != 0xFF; }), 1);
}

// A linear base supplies the upper 16 bits, so 0x1D01 with offset 0x0010 gives 0x1D010010. In
// Segment the later base replaces the earlier one; if 0xF0000 were still added, the byte would
// land at 0x1D0F1234.
INSTANTIATE_TEST_SUITE_P(
    Records, HexImageBases,
    ::testing::Values(BaseCase{"Linear", HexLinearBase(0x1D01) + HexData(0x0010, {0x5A}) + HEX_EOF, 0x1D010010},
                      BaseCase{"Segment",
                               HexSegmentBase(0xF000) + HexLinearBase(0x1D00) + HexData(0x1234, {0x5A}) + HEX_EOF,
                               0x1D001234},
                      // Start-address records change nothing; the base stays from the earlier record.
                      BaseCase{"KeptOverStartRecords",
                               HexLinearBase(0x1D07) + HexRecord(3, 0, {0, 0, 0x40, 0}) +
                                   HexRecord(5, 0, {0x1D, 0, 0, 0}) + HexData(0xFFFF, {0x5A}) + HEX_EOF,
                               0x1D07FFFF},
                      // Without a base record the data lies at 0, outside the window.
                      BaseCase{"OnlyInWindow",
                               HexData(0x0010, {0x77}) + HexLinearBase(0x1D00) + HexData(0, {0x5A}) + HEX_EOF,
                               0x1D000000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexImageTest, WindowFromTheFileSpansItsDataRecords) {
    const std::string path =
        m_folder.Write("w.hex", HexLinearBase(2) + HexData(0x0100, {1, 2, 3, 4}) + HexData(0x0010, {9}) + HEX_EOF);
    // The two special limits ask Load to take the window from the data records. These stand out of
    // address order on purpose: the later one, at 0x20010, sets the low end, and the last byte of
    // the earlier one, at 0x20103, sets the exclusive high end 0x20104.
    ASSERT_TRUE(m_image.Load(path, IMAGE_WINDOW_FROM_FILE_LOW, IMAGE_WINDOW_FROM_FILE_HIGH, 64, 0));
    EXPECT_EQ(m_image.GetLowAddress(), 0x20010u);
    EXPECT_EQ(m_image.GetHighAddress(), 0x20104u);
    EXPECT_EQ(m_image.GetDataLength(), 0xF4u);
    EXPECT_EQ(*m_image.GetPointer(0x20010), 9);
    EXPECT_EQ(*m_image.GetPointer(0x20103), 4);
}

TEST_F(HexImageTest, EmptyWindowOnlyChecksTheFile) {
    // Low and high are equal, so no buffer is kept, yet the records are still parsed. The second
    // file differs only in lacking its end record, and that is enough to fail it.
    EXPECT_TRUE(m_image.Load(m_folder.Write("a.hex", HexData(0, {1}) + HEX_EOF), 0x100, 0x100, 64, 0));
    EXPECT_EQ(m_image.GetBuffer(), nullptr);
    EXPECT_EQ(m_image.GetUsedEnd(), nullptr);
    EXPECT_FALSE(m_image.Load(m_folder.Write("b.hex", HexData(0, {1})), 0x100, 0x100, 64, 0));
    EXPECT_EQ(GetLastError(), J3_E_HEX_NO_EOF_RECORD);
}

TEST_F(HexImageTest, FileThatCannotBeOpenedFailsWithTheSystemError) {
    EXPECT_FALSE(m_image.Load(m_folder / "missing.hex", MCU_IMAGE_LOW, MCU_IMAGE_HIGH, 512, MCU_IMAGE_FILL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENOENT));
    // The name is kept after a failed load, so a caller can still report which file it was.
    EXPECT_EQ(m_image.GetFileName(), m_folder / "missing.hex");
    EXPECT_FALSE(VerifyHexFile(m_folder.Path(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EISDIR));
}

TEST_F(HexImageTest, ALoadReplacesTheEarlierImageAndClearEmptiesIt) {
    ASSERT_TRUE(LoadMcu(HexData(0x4000, {0x11}) + HEX_EOF));
    ASSERT_TRUE(LoadMcu(HexData(0x4001, {0x22}) + HEX_EOF));
    // The bytes from 0x4000 are FF 22 FF 00: the 0x11 of the first load is gone and fill has taken
    // its place.
    EXPECT_EQ(WordAt(m_image, 0x4000), 0x00FF22FFu);
    m_image.Clear();
    EXPECT_EQ(m_image.GetBuffer(), nullptr);
    EXPECT_EQ(m_image.GetDataLength(), 0u);
    EXPECT_EQ(m_image.GetPointer(0x4000), nullptr);
    EXPECT_TRUE(m_image.GetFileName().empty());
    EXPECT_FALSE(m_image.GetLoadResult());
}

TEST(VerifyHexFile, AcceptsAnyAddressesOfACompleteFile) {
    CTempFolder folder;
    DWORD line = 77;
    // The sixteen bytes end at 0xFFFFFFFF, the last 32-bit address, so the address just past them
    // no longer fits in 32 bits. The file must be accepted all the same.
    EXPECT_TRUE(
        VerifyHexFile(folder.Write("v.hex", HexLinearBase(0xFFFF) + HexData(0xFFF0, Bytes(16, 0)) + HEX_EOF), &line));
    EXPECT_EQ(line, 77u);  // untouched on success
}

// Images of four words (fill 0) whose words are set by the file, reconciled at their first word.
struct ReconcileCase {
    const char* name;
    std::vector<std::uint8_t> words;  // the image bytes, little-endian words
    DWORD result;
    DWORD wordAfter;  // the first word afterwards
};
void PrintTo(const ReconcileCase& c, std::ostream* os) { *os << c.name; }

class HexImageReconcile : public HexImageTest, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(HexImageReconcile, ChecksOrCompletesTheTwentyFourBitSum) {
    const ReconcileCase& c = GetParam();
    ASSERT_TRUE(m_image.Load(m_folder.Write("r.hex", HexData(0x100, c.words) + HEX_EOF), 0x100, 0x110, 16, 0));
    // Copied before Reconcile runs, because Reconcile may write into the image. The comparison
    // from byte 4 on shows that it changes no word but the one it was given.
    const std::vector<std::uint8_t> before(m_image.GetData().begin(), m_image.GetData().end());
    EXPECT_EQ(m_image.Reconcile(0x100), c.result);
    EXPECT_EQ(WordAt(m_image, 0x100), c.wordAfter);
    EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), m_image.GetData().begin() + 4));
    // Zero means that the image was intact or has just been completed. The word is non-zero in
    // both cases, so the second call only checks the sum and must agree.
    if (c.result == 0) {
        EXPECT_EQ(m_image.Sum() & 0x00FFFFFF, 0u);
        EXPECT_EQ(m_image.Reconcile(0x100), 0u) << "a completed image checks as intact";
    }
}

// ZeroWordIsCompleted has the sum 0x123, and 0x1000000 - 0x123 is 0xFFFEDD, the word written. In
// SumNotZero, 5 + 0x00FFFFFC is 0x01000001, whose low 24 bits are 1; in IntactImage the second
// word is one less and they become 0. A zero word with a sum that is already zero gets a warning
// code, and the word stays 0.
INSTANTIATE_TEST_SUITE_P(
    Rules, HexImageReconcile,
    ::testing::Values(ReconcileCase{"ZeroWordIsCompleted", {0, 0, 0, 0, 0x23, 0x01, 0, 0}, 0, 0x00FFFEDD},
                      ReconcileCase{"SumNotZero", {5, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0x00}, J3_E_HEX_SUM_NOT_ZERO, 5},
                      ReconcileCase{"IntactImage", {5, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0x00}, 0, 5},
                      // Only the low 24 bits count: a sum of 0x01000000 is zero.
                      ReconcileCase{"HighByteIgnored", {0, 0, 0, 1}, 0, 0x01000000},
                      ReconcileCase{"ZeroWordAndZeroSum", {0, 0, 0, 0, 0, 0, 0, 0xFF}, J3_W_ZERO_RECONCILIATION, 0},
                      // The word is compared whole: its high byte alone makes it non-zero.
                      ReconcileCase{
                          "WordWithHighByteOnly", {0, 0, 0, 0x80, 1, 0, 0, 0}, J3_E_HEX_SUM_NOT_ZERO, 0x80000000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexImageTest, McuReconciliationCountsTheFillOfTheWholeWindow) {
    ASSERT_TRUE(LoadMcu(HEX_EOF));
    EXPECT_EQ(m_image.Reconcile(MCU_IMAGE_LOW), J3_E_HEX_SUM_NOT_ZERO);  // the fill word is not zero

    // Writing zeros over the first fill word is what lets Reconcile complete the image instead of
    // only checking it.
    ASSERT_TRUE(LoadMcu(HexData(0x4000, {0, 0, 0, 0}) + HEX_EOF));
    EXPECT_EQ(m_image.Reconcile(MCU_IMAGE_LOW), 0u);
    // 0x145FF fill words of 0x00FFFFFF sum to -0x145FF in 24 bits.
    EXPECT_EQ(WordAt(m_image, MCU_IMAGE_LOW), 0x000145FFu);
    EXPECT_EQ(m_image.Sum() & 0x00FFFFFF, 0u);
}

TEST_F(HexImageTest, ReconcileOutsideTheImageChangesNothing) {
    ASSERT_TRUE(m_image.Load(m_folder.Write("r.hex", HEX_EOF), 0x100, 0x110, 16, 0));
    EXPECT_EQ(m_image.Reconcile(0x0FF), static_cast<DWORD>(EINVAL));
    EXPECT_EQ(m_image.Reconcile(0x10E), static_cast<DWORD>(EINVAL));  // the word would pass the end
    // The image is all zero, so a sum that is still zero shows that neither call wrote a word.
    EXPECT_EQ(m_image.Sum(), 0u);
}

struct UsedEndCase {
    const char* name;
    DWORD length;    // window length
    int lastOffset;  // offset of the last non-fill word, -1 for none
    DWORD usedEnd;   // expected offset of the used end
};
void PrintTo(const UsedEndCase& c, std::ostream* os) { *os << c.name; }

class HexImageUsedEnd : public HexImageTest, public ::testing::WithParamInterface<UsedEndCase> {};

TEST_P(HexImageUsedEnd, RoundsPastTheLastNonFillWordUpToTheBlockSize) {
    const UsedEndCase& c = GetParam();
    std::string file;
    // None of the four bytes 00 01 02 03 equals the 0xFF of the fill, and the count of 4 below
    // relies on that.
    if (c.lastOffset >= 0) file += HexData(static_cast<std::uint16_t>(0x1000 + c.lastOffset), {0, 1, 2, 3});
    ASSERT_TRUE(m_image.Load(m_folder.Write("u.hex", file + HEX_EOF), 0x1000, 0x1000 + c.length, 512, 0xFFFFFFFF));
    const std::uint8_t* end = m_image.GetUsedEnd();
    EXPECT_EQ(end - m_image.GetBuffer(), static_cast<std::ptrdiff_t>(c.usedEnd));
    // A second call must give the same end, so asking for it does not change the answer.
    EXPECT_EQ(m_image.GetUsedEnd(), end);
    // Every byte up to the used end can be read (the sanitizer build checks the bounds).
    unsigned nonFill = 0;
    for (const std::uint8_t* p = m_image.GetBuffer(); p < end; ++p) nonFill += *p != 0xFF;
    EXPECT_EQ(nonFill, c.lastOffset >= 0 ? 4u : 0u);
}

// The word at 0x1FC ends exactly at 0x200 and needs no further block, while the one at 0x200 ends
// at 0x204 and rounds up to 0x400. ShortLastBlock ends at 1000, the window length, and rounds up
// to 1024, so the buffer must hold 24 bytes more than the window, filled as well. An image of fill
// alone still counts as one block.
INSTANTIATE_TEST_SUITE_P(Blocks, HexImageUsedEnd,
                         ::testing::Values(UsedEndCase{"LastWordOfFirstBlock", 0x800, 0x1FC, 0x200},
                                           UsedEndCase{"FirstWordOfSecondBlock", 0x800, 0x200, 0x400},
                                           UsedEndCase{"AllFillIsOneBlock", 0x800, -1, 0x200},
                                           UsedEndCase{"FirstWord", 0x800, 0, 0x200},
                                           // A window that is no whole number of blocks.
                                           UsedEndCase{"ShortLastBlock", 1000, 996, 1024}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Load and VerifyHexFile must report the same code for each path.
TEST(HexImageFiles, AnythingButARegularFileFailsAtOnceSayingSo) {
    CTempFolder folder;
    const std::string fifo = folder / "j3m0200.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO without a writer would keep a blocking open waiting; a device has no size to map.
    const std::pair<std::string, DWORD> cases[] = {
        {fifo, ERROR_NOT_REGULAR_FILE}, {"/dev/zero", ERROR_NOT_REGULAR_FILE}, {folder.Path(), EISDIR}};
    for (const auto& [path, code] : cases) {
        SCOPED_TRACE(path);
        CHexImage image;
        SetLastError(0);
        EXPECT_FALSE(image.Load(path, MCU_IMAGE_LOW, MCU_IMAGE_HIGH, IMAGE_BLOCK_SIZE, MCU_IMAGE_FILL));
        EXPECT_EQ(GetLastError(), code);
        EXPECT_FALSE(VerifyHexFile(path, nullptr));
        EXPECT_EQ(GetLastError(), code);
    }
}

}  // namespace
