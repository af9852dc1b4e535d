/*
 * Checks how texts are put together: Format with printf-style conversions, texts looked up in the
 * string table by id, and message parameters that carry either an id or a pointer. The tests share
 * no state and need no fixture. Several expectations spell out the table's own wording, so editing
 * a table text breaks them too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/Format.h"
#include "text/Messages.h"
#include "text/StringTable.h"

namespace {

// A scoped enum does not convert to an integer by itself, so Format has to unwrap it to its
// underlying value to print 3.
enum class Kind : std::uint32_t { Three = 3 };

TEST(Format, FormatsTheProgramsFormatsAsPrintfWould) {
    const std::string name = "ttyUSB0";
    // The Format calls run while this array is built; the loop only compares. In the last row 2.25
    // is exact in binary, so rounding to one decimal is a tie and goes to the even digit, giving
    // 2.2.
    struct Case {
        std::string got, expected;
    } cases[] = {
        {Format("%02u.%02u", 10u, 0u), "10.00"},
        {Format("%02u:%02u:%02u ", 9u, 5u, 59u), "09:05:59 "},
        {Format("0x%08X", 0xE200000Fu), "0xE200000F"},
        {Format("0x%04X", 0x1Bu), "0x001B"},
        {Format("%3u ms", 7u), "  7 ms"},
        {Format("%05u", 1234u), "01234"},
        {Format("#RVF%02u;", 3), "#RVF03;"},
        {Format("%s at %u bit/s", name, 38400u), "ttyUSB0 at 38400 bit/s"},
        {Format("%s|%s", std::string("a"), "b"), "a|b"},
        {Format("%d", -5), "-5"},
        {Format("%u", Kind::Three), "3"},
        {Format("%c%c", 'O', 'K'), "OK"},
        {Format("100%%"), "100%"},
        {Format("%-4s|", "ab"), "ab  |"},
        {Format("%.2s", "abcdef"), "ab"},
        {Format("%*u", 4, 7u), "   7"},
        {Format("%.1f", 2.25), "2.2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(Format, IntegersWithoutLengthAreThirtyTwoBitsWide) {
    EXPECT_EQ(Format("%u", -1), "4294967295");
    // Bit 32 is cut off, which leaves FFFFFFFF; the next line keeps it because of the ll length.
    EXPECT_EQ(Format("%08X", 0x1FFFFFFFFull), "FFFFFFFF");
    EXPECT_EQ(Format("%llu", 0x1FFFFFFFFull), "8589934591");
    // The h length keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(Format("%hu", 70000u), "4464");
}

// A text that is not meant as a format (a file name, an error text) must not read arguments
// that were never given, nor write through %n.
TEST(Format, StrayConversionsReadNothingThatWasNotGiven) {
    EXPECT_EQ(Format("file %s%n%d.bin"), "file .bin");
    EXPECT_EQ(Format("%s and %s", "one"), "one and ");
    EXPECT_EQ(Format("50%"), "50%");
    // An unknown conversion letter is copied through together with its percent sign.
    EXPECT_EQ(Format("%q stays"), "%q stays");
    // Mismatched kinds are converted rather than reinterpreted.
    EXPECT_EQ(Format("%s=%u", 5u, "x"), "5=0");
}

TEST(Format, LongTextsAndHugeWidthsAreSafe) {
    const std::string big(100000, 'x');
    EXPECT_EQ(Format("[%s]", big).size(), big.size() + 2);
    // The requested width is capped, otherwise one small format could ask for about a gigabyte of
    // blanks.
    EXPECT_LE(Format("%999999999d", 1).size(), 4096u);
}

TEST(Format, TakesTheFormatFromAStringId) {
    EXPECT_EQ(Format(IDS_MACRO_CAPTION, 3u), "Macro 3");
    EXPECT_EQ(Format(IDS_API_FAILED, "ReadFile", "ttyS0", 5u, "Input/output error"),
              "ReadFile failed on \"ttyS0\"\r\nError 0x00000005: Input/output error");
    EXPECT_EQ(Format(TextOrId(static_cast<UINT>(1))), "");  // unknown id: empty
    EXPECT_EQ(Format(std::string("%u!"), 2u), "2!");
}

TEST(Messages, TextParameterIsAnIdOrAPointer) {
    EXPECT_EQ(TextFromLParam(static_cast<LPARAM>(IDS_READY)), "Ready");
    const std::string text = "Serial Port is closed";
    EXPECT_EQ(TextFromLParam(reinterpret_cast<LPARAM>(text.c_str())), text);
    EXPECT_EQ(TextFromLParam(0), "");
}

TEST(StringTable, TextsKeepTheirEscapesAndSpaces) {
    EXPECT_EQ(LoadString(IDS_SETTINGS_KEY), "Software\\Ulvanter\\J3 Utility");
    EXPECT_EQ(LoadString(IDS_REVISION_NA), " N/A ");
    EXPECT_EQ(LoadString(IDS_DEVICE_NAME), "J3");
    EXPECT_EQ(LoadString(IDS_CLICK_CLOSE), "Click \"Close\" to close this window");
    EXPECT_EQ(LoadString(IDS_NO_ECHO),
              "%s Bootstrap Loader did not echo \"%s\"\r\nRemove power and retry firmware load");
    EXPECT_EQ(LoadString(IDS_READY), "Ready");
    EXPECT_EQ(LoadString(153), "");
    // The largest possible id must come back empty like any other id without an entry.
    EXPECT_EQ(LoadString(0xFFFFFFFFu), "");
}

}  // namespace
