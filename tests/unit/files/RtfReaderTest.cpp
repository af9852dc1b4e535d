/*
 * Checks the reader that turns RTF into plain text and HTML, with flags for input that is no RTF
 * and for input that was cut short. Whole documents come first, then short snippets that test one
 * rule each, then size and depth limits and randomly damaged input. The last test covers
 * ReadRtfFile, which adds checks on the file and an error number. Text is often compared whole,
 * while HTML is searched for fragments, so markup around them may change without breaking a test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "files/RtfReader.h"
#include "support/TempFolder.h"

// The fixtures in rtf/ were written by pandoc from the Markdown files beside them
// (tests/unit/files/rtf/make-fixtures); nested-destinations.rtf is written by hand.
namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(J3_SOURCE_DIR) + "/tests/unit/files/rtf/" + name, std::ios::binary);
    std::ostringstream data;
    data << file.rdbuf();
    return data.str();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(RtfReader, ReadsReleaseNotesWrittenByPandoc) {
    const std::string rtf = Fixture("release-notes.rtf");
    // Stops here when the fixture could not be read, so the failure does not show up as a reader
    // fault.
    ASSERT_FALSE(rtf.empty());
    const RtfDocument doc = ReadRtf(rtf);
    EXPECT_TRUE(doc.isRtf);
    EXPECT_FALSE(doc.truncated);
    EXPECT_EQ(doc.text,
              "J3 Firmware Release Notes\n"
              "MCU revision 01.40\n"
              "Released for all J3 units. Install it before the SVGA firmware.\n"
              "\xE2\x80\xA2\tFaster start-up after a reset\n"
              "\xE2\x80\xA2\tThe #RVF00; query answers for empty slots\n"
              "\xE2\x80\xA2\tFixed: speed change to 4800 bit/s was lost\n"
              "1.\tLoad the MCU firmware.\n"
              "2.\tLoad the SVGA firmware.\n"
              "Item\tRevision\tFile\n"
              "MCU\t01.40\tj3m0140.hex\n"
              "SVGA\t02.12\tj3s0212.hex\n"
              "\n"
              "Do not switch the unit off while a load runs.\n"
              "Characters: Gr\xC3\xBC\xC3\x9F"
              "e, na\xC3\xAFve caf\xC3\xA9, 50 \xE2\x82\xAC \xE2\x80\x94 "
              "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x98single\xE2\x80\x99 \xE2\x80\xA6 5 \xC3\x97 7, "
              "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1, \xE4\xB8\xAD\xE6\x96\x87, emoji \xF0\x9F\x98\x80.\n"
              "Markup in text stays text: <b>not bold</b> & a&b.\n"
              "#RVM;\n#RVS;\n");
    for (const char* html :
         {"<span style=\"font-weight:bold;font-size:18.0pt;\">J3 Firmware Release Notes</span>",
          "<span style=\"font-style:italic;\">Released for all J3 units.</span>",
          "<span style=\"font-weight:bold;\">before</span>", "<span style=\"font-family:monospace;\">#RVF00;</span>",
          "<tr><td>MCU</td><td>01.40</td><td>j3m0140.hex</td></tr>", "margin-left:24px;text-indent:-24px;",
          "margin-left:48px;", "&lt;b&gt;not bold&lt;/b&gt; &amp; a&amp;b.", "#RVM;<br>#RVS;"})
        EXPECT_TRUE(Contains(doc.html, html)) << html;
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(doc.html.rfind("<html>", 0), 0u);
    EXPECT_TRUE(Contains(doc.html, "</body></html>"));
}

TEST(RtfReader, ReadsTheLicenceWrittenByPandoc) {
    const RtfDocument doc = ReadRtf(Fixture("licence.rtf"));
    EXPECT_TRUE(doc.isRtf);
    EXPECT_TRUE(Contains(doc.text, "Ulvanter J3 Utility License Agreement\n"));
    EXPECT_TRUE(Contains(doc.text, "Copyright \xC2\xA9 2026 Ulvanter.\n"));
    EXPECT_TRUE(Contains(doc.html, "<span style=\"font-weight:bold;\">No warranty.</span>"));
    EXPECT_TRUE(Contains(doc.html, "<span style=\"font-style:italic;\">as is</span>"));
}

TEST(RtfReader, ShowsOnlyTheTextOfNestedDestinations) {
    const RtfDocument doc = ReadRtf(Fixture("nested-destinations.rtf"));
    EXPECT_TRUE(doc.isRtf);
    EXPECT_FALSE(doc.truncated);
    EXPECT_EQ(doc.text,
              "Nested destinations\n"
              "Visible after picture.\n"
              "Field: link text end.\n"
              "Object: shown result.\n"
              "Code page: \xC3\xA4\xC3\xB6\xC3\xBC \xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D; unicode: "
              "\xE2\x82\xAC \xF0\x9F\x98\x80 done.\n"
              "Shown text words\n"
              "green red on green fixed\n"
              "Escapes: {braces} \\backslash\xC2\xA0nbspsoft\xE2\x80\x91hyphen\n");
    // These words stand in parts of the fixture that must not be shown. The text was compared
    // whole above, so the search goes through the HTML, where a leaked font name or link target
    // would otherwise go unnoticed.
    for (const char* hidden : {"hidden", "Hidden", "Times", "Courier", "Normal", "heading 1", "Paint",
                               "example.invalid", "0123456789", "tail", "invisible"})
        EXPECT_FALSE(Contains(doc.html, hidden)) << hidden;
    EXPECT_TRUE(Contains(doc.html,
                         "<p align=\"center\" style=\"margin:0;white-space:pre-wrap;margin-top:8px;"
                         "margin-bottom:8px;\"><span style=\"font-weight:bold;font-size:16.0pt;\">"));
    EXPECT_TRUE(Contains(doc.html, "<span style=\"color:#009900;\">green</span>"));
    EXPECT_TRUE(Contains(doc.html, "<span style=\"color:#ff0000;background-color:#009900;\">red on green</span>"));
    EXPECT_TRUE(Contains(doc.html, "<span style=\"font-family:monospace;\">fixed</span>"));
}

struct TextCase {
    const char* name;
    std::string rtf;
    std::string text;
};

class RtfText : public ::testing::TestWithParam<TextCase> {};

// The snippet is wrapped in a complete document, so it needs no header or closing brace of its
// own. The end of the document closes the last paragraph, which is why expected texts end in a
// line feed even when the snippet has no \par.
TEST_P(RtfText, Decodes) {
    const RtfDocument doc = ReadRtf("{\\rtf1\\ansi " + GetParam().rtf + "}");
    EXPECT_TRUE(doc.isRtf);
    EXPECT_EQ(doc.text, GetParam().text);
}

// U+FFFD in UTF-8, expected where bytes or half of a surrogate pair cannot be decoded.
const std::string kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfText,
    ::testing::Values(
        TextCase{"Cp1252Hex", "\\'e4\\'80\\'93x\\'94", "\xC3\xA4\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D\n"},
        TextCase{"HexInUpperCase", "\\'C4\\'D6", "\xC3\x84\xC3\x96\n"},
        TextCase{"Utf8CodePage", "\\ansicpg65001 \\'c3\\'a4\\'e2\\'82\\'ac!", "\xC3\xA4\xE2\x82\xAC!\n"},
        TextCase{"Utf8CodePageBrokenSequence", "\\ansicpg65001 \\'c3x\\'ff", kReplacement + "x" + kReplacement + "\n"},
        TextCase{"Utf8CodePageCutByGroupEnd", "{\\ansicpg65001 \\'e2\\'82}y", kReplacement + kReplacement + "y\n"},
        TextCase{"HexWithoutDigits", "a\\'zzb", "azzb\n"}, TextCase{"HexControlCharacterDropped", "a\\'07b", "ab\n"},
        TextCase{"UnicodePositive", "\\u8364?", "\xE2\x82\xAC\n"},
        TextCase{"UnicodeNegative", "\\u-3?", "\xEF\xBF\xBD\n"},
        TextCase{"SurrogatePairNegative", "\\u-10179?\\u-8704?", "\xF0\x9F\x98\x80\n"},
        TextCase{"SurrogatePairPositive", "\\u55357?\\u56832?", "\xF0\x9F\x98\x80\n"},
        TextCase{"LoneHighSurrogate", "\\u55357?x", kReplacement + "x\n"},
        TextCase{"LoneLowSurrogate", "\\u56832?x", kReplacement + "x\n"},
        TextCase{"FallbackIsAHexByte", "\\u228\\'e4x", "\xC3\xA4x\n"},
        TextCase{"NoFallback", "\\uc0\\u228 x", "\xC3\xA4x\n"},
        TextCase{"TwoFallbacks", "\\uc2\\u228 abx", "\xC3\xA4x\n"},
        TextCase{"FallbackEndsAtGroupEnd", "{\\uc3\\u228 a}bc", "\xC3\xA4\x62\x63\n"},
        TextCase{"RawUtf8",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e",
                 "Gr\xC3\xBC\xC3\x9F"
                 "e\n"},
        TextCase{"RawCp1252Byte", "caf\xE9!", "caf\xC3\xA9!\n"},
        TextCase{"UnknownWordsSkipped", "\\foo\\bar-12 \\qux999999999999 text", "text\n"},
        TextCase{"OverlongWordSkipped", "\\" + std::string(5000, 'x') + " text", "text\n"},
        TextCase{"NegativeNumberAlone", "\\fs- x", "- x\n"}, TextCase{"HiddenText", "a{\\v b}c\\v d\\v0 e", "ace\n"},
        TextCase{"BinSkipsBytes", "a\\bin3 }}}b", "ab\n"}, TextCase{"BinNegativeSkipsNothing", "a\\bin-3 b", "ab\n"},
        TextCase{"BinHuge", "a\\bin4294967296 bcdef", "a\n"},
        TextCase{"BinHugerThanAnyNumber", "a\\bin99999999999999999999999 b", "a\n"},
        TextCase{"LineAndTab", "a\\line b\\tab c", "a\nb\tc\n"},
        TextCase{"ParagraphsAndPages", "a\\par b\\page c\\sect d", "a\nb\nc\nd\n"},
        TextCase{"BackslashNewlineIsAParagraph", "a\\\nb", "a\nb\n"},
        TextCase{"RawLineBreaksIgnored", "a\r\nb\nc", "abc\n"},
        TextCase{"TextAfterTheDocumentIgnored", "a}b{c", "a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtfReader, FormattingFollowsGroupsAndResets) {
    // One space after a control word ends the word and is not text, so the two spaces after \b0
    // and \plain leave one in the output. Leaving a group brings back the formatting that held
    // before it, \plain drops italic and underline together, and \pard takes back the centring set
    // by \qc.
    const RtfDocument doc = ReadRtf(
        "{\\rtf1 {\\b bold {\\i both} bold} \\b plain-b\\b0  off \\i\\ul x\\plain  y\\par"
        "\\qc centred\\par\\pard left\\par}");
    EXPECT_EQ(doc.text, "bold both bold plain-b off x y\ncentred\nleft\n");
    EXPECT_TRUE(Contains(doc.html,
                         "<span style=\"font-weight:bold;\">bold </span>"
                         "<span style=\"font-weight:bold;font-style:italic;\">both</span>"
                         "<span style=\"font-weight:bold;\"> bold</span> "
                         "<span style=\"font-weight:bold;\">plain-b</span> off "
                         "<span style=\"font-style:italic;text-decoration: underline;\">x</span> y</p>"));
    EXPECT_TRUE(Contains(doc.html, "<p align=\"center\" style=\"margin:0;white-space:pre-wrap;\">centred</p>"));
    EXPECT_TRUE(Contains(doc.html, "<p align=\"left\" style=\"margin:0;white-space:pre-wrap;\">left</p>"));
}

TEST(RtfReader, MarkupFromTheFileCannotEscapeIntoTheHtml) {
    // The font name goes into a quoted style attribute, where a quote would end the value. Quotes
    // and angle brackets are therefore dropped from it, and Evil"'><script>x becomes Evilscriptx.
    // Document text is treated differently: the plain text keeps its characters, and the HTML gets
    // them as entities.
    const RtfDocument doc =
        ReadRtf("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Evil\"'><script>x;}}{\\f1 <script>alert(\"&\")</script>}}");
    EXPECT_EQ(doc.text, "<script>alert(\"&\")</script>\n");
    EXPECT_FALSE(Contains(doc.html, "<script"));
    EXPECT_FALSE(Contains(doc.html, "'>"));
    EXPECT_TRUE(Contains(doc.html, "font-family:'Evilscriptx';"));
    EXPECT_TRUE(Contains(doc.html, "&lt;script&gt;alert(&quot;&amp;&quot;)&lt;/script&gt;"));
}

TEST(RtfReader, RefusesWhatIsNotRichText) {
    // The inputs fail at different points: nothing at all, no brace, a wrong control word, a
    // missing backslash, and an end right after the backslash. No HTML is made for them.
    for (const std::string& data : {std::string(), std::string("plain text"), std::string("{\\rtx1 a}"),
                                    std::string("{rtf1}"), std::string("{\\")}) {
        const RtfDocument doc = ReadRtf(data);
        EXPECT_FALSE(doc.isRtf) << data;
        EXPECT_TRUE(doc.html.empty());
    }
    EXPECT_TRUE(ReadRtf("\xEF\xBB\xBF \r\n{\\rtf1 a}").isRtf) << "byte order mark and white space before it";
}

TEST(RtfReader, TruncatedGroupsKeepTheTextReadSoFar) {
    for (const char* data :
         {"{\\rtf1 {\\b bold", "{\\rtf1 {\\b bold\\", "{\\rtf1 {\\b bold\\'e", "{\\rtf1 {\\b bold\\u"}) {
        const RtfDocument doc = ReadRtf(data);
        EXPECT_TRUE(doc.truncated) << data;
        EXPECT_EQ(doc.text, "bold\n") << data;
        EXPECT_TRUE(Contains(doc.html, "<span style=\"font-weight:bold;\">bold</span></p></body></html>")) << data;
    }
}

TEST(RtfReader, DeepNestingIsDroppedBelowTheLimit) {
    const int levels = 200000;
    // Groups below the limit lose their text but still have to be counted. Otherwise their closing
    // braces would end outer groups, and " back" would be lost or the document would end too soon.
    const std::string deep = "{\\rtf1 top" + std::string(levels, '{') + "deep" + std::string(levels, '}') + " back}";
    RtfLimits limits;
    limits.maxDepth = 100;
    const RtfDocument doc = ReadRtf(deep, limits);
    EXPECT_EQ(doc.text, "top back\n");
    EXPECT_FALSE(doc.truncated) << "balanced groups close again";

    // Within the limit nesting is read as usual.
    const std::string nested = "{\\rtf1 " + std::string(90, '{') + "\\b in" + std::string(90, '}') + " out}";
    EXPECT_EQ(ReadRtf(nested, limits).text, "in out\n");

    // Unbalanced and too deep: the text read before it stays.
    const RtfDocument open = ReadRtf("{\\rtf1 top" + std::string(levels, '{') + "deep", limits);
    EXPECT_EQ(open.text, "top\n");
    EXPECT_TRUE(open.truncated);
}

TEST(RtfReader, OutputStopsAtItsLimit) {
    std::string big = "{\\rtf1 ";
    // Each round adds two formatted runs and a paragraph, so the HTML grows much faster than the
    // input, and 100000 rounds go far past the limit set below.
    for (int i = 0; i < 100000; ++i) big += "{\\b a}{\\i b}\\par ";
    big += "}";
    RtfLimits limits;
    limits.maxOutput = 100000;
    const RtfDocument doc = ReadRtf(big, limits);
    EXPECT_TRUE(doc.truncated);
    // The limit covers HTML and text together. The extra 1000 bytes leave room for what is written
    // once the limit is reached, such as the closing tags.
    EXPECT_LT(doc.html.size() + doc.text.size(), limits.maxOutput + 1000);
    EXPECT_TRUE(Contains(doc.html, "</body></html>"));
    EXPECT_FALSE(ReadRtf(big).truncated) << "the default limit holds an ordinary document";
}

// Damaged copies of the fixtures: every one is read without fault (the sanitizer build checks
// the memory side) and gives output in proportion to its input.
TEST(RtfReader, SurvivesDamagedFiles) {
    // The rounds take turns between the two fixtures, so each one is damaged 1500 times.
    const std::string sources[] = {Fixture("release-notes.rtf"), Fixture("nested-destinations.rtf")};
    // Pieces that leave the reader in an unfinished state or carry numbers out of range: open
    // groups and tables, escapes without digits, a \bin length beyond the data, and colour and
    // font numbers with no table entry.
    const char* inserts[] = {"{",
                             "}",
                             "\\",
                             "\\'",
                             "\\u",
                             "\\bin",
                             "\\bin999999999 ",
                             "\\*",
                             "\\'f",
                             "\\u-",
                             "\\uc9",
                             "\\ansicpg65001 ",
                             "{\\fonttbl",
                             "{\\colortbl;",
                             "\\cf99999 ",
                             "\\f-1 ",
                             "\\fs99999 "};
    // A fixed seed makes the edits the same on each run, so the round number in a failure message
    // is enough to find the input again.
    std::mt19937 random(20261218);
    for (int round = 0; round < 3000; ++round) {
        std::string data = sources[round % 2];
        const int edits = 1 + static_cast<int>(random() % 8);
        // Between one and eight edits. The loop also ends when the data has become empty, because
        // the modulo by its size would then divide by zero.
        for (int e = 0; e < edits && !data.empty(); ++e) {
            const std::size_t at = random() % data.size();
            switch (random() % 4) {
                case 0:
                    data[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    data.insert(at, inserts[random() % std::size(inserts)]);
                    break;
                case 2:
                    // Removes up to 40 bytes; erase stops at the end of the string by itself.
                    data.erase(at, 1 + random() % 40);
                    break;
                default:
                    // Cuts the data at that place, which leaves nothing when the place is 0.
                    data.resize(at);
            }
        }
        const RtfDocument doc = ReadRtf(data);
        // HTML may take up to 200 bytes for each input byte, since one short control word can open
        // a whole span. The constant covers the frame that even very small input produces: 100
        // bytes of RTF may give up to 20200 bytes of HTML.
        ASSERT_LE(doc.html.size(), 200 * data.size() + 200) << "round " << round;
        ASSERT_LE(doc.text.size(), 4 * data.size() + 8) << "round " << round;
    }
}

}  // namespace

namespace {

TEST(RtfFile, ReadsARegularFileAndRefusesEverythingElseAtOnce) {
    CTempFolder folder;
    const std::string notes = folder.Write("j3fwnotes.rtf", Fixture("release-notes.rtf"));
    const std::string plain = folder.Write("plain.rtf", "Just text, no rich text.");
    const std::string fifo = folder / "fifo.rtf";
    // A FIFO without a writer would block an ordinary open for reading, so the reader has to
    // refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::size_t maxSize;
        // An errno value, or 0 for success. The document is expected to be RTF exactly when this
        // is 0.
        unsigned error;
    };
    // The same notes file appears twice: it passes with the default limit and fails with EFBIG
    // when just 100 bytes are allowed. The plain text file can be read but is no RTF, which gives
    // EILSEQ.
    for (const Case& c : {Case{notes, kMaxRtfFileSize, 0}, Case{folder / "missing.rtf", kMaxRtfFileSize, ENOENT},
                          Case{folder.Path(), kMaxRtfFileSize, EISDIR}, Case{fifo, kMaxRtfFileSize, EINVAL},
                          Case{notes, 100, EFBIG}, Case{plain, kMaxRtfFileSize, EILSEQ}}) {
        const RtfFile file = ReadRtfFile(c.path, {}, c.maxSize);
        EXPECT_EQ(file.error, c.error) << c.path;
        EXPECT_EQ(file.document.isRtf, c.error == 0) << c.path;
    }
    // Shows that the content, and not just the success flag, comes through when the reader is
    // given a path.
    EXPECT_EQ(ReadRtfFile(notes).document.text.rfind("J3 Firmware Release Notes\n", 0), 0u);
}

}  // namespace
