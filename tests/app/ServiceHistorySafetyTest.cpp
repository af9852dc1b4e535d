#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonObject>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ServiceHistoryFile.h"
#include "app/ServiceHistoryTable.h"
#include "app/ServiceRecordFields.h"
#include "support/TempFolder.h"

namespace {

CServiceRecord Record(const std::string& time) {
    CServiceRecord r;
    r.job = "load";
    r.part = "MCU";
    r.file = "/fw/j3m0136.hex";
    r.end = "success";
    r.time = time;
    r.serialNumber = 12345;
    r.device = "J3";
    r.port = "/dev/ttyUSB0";
    return r;
}

// Whether the text holds a byte that a terminal takes as a command: C0, DEL, or C1 (U+0080 to
// U+009F, C2 80 to C2 9F in UTF-8).
bool HasControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace

// Whoever can write the shared file writes what its records say: a file name or a text that
// holds an escape sequence reached the terminal of every "j3cli history" as one (OSC 52 sets the
// clipboard, BEL rings, CSI moves the cursor). Every cell is shown as text, \xNN for each
// control byte, in the table of j3cli and of the window alike.
TEST(ServiceHistoryTableTest, ControlCharactersInAnyFieldAreShownEscapedNeverAsThemselves) {
    const struct {
        const char* name;
        std::string value;
        const char* shown;
    } cases[] = {
        {"OSC 52 ended by BEL", "\x1B]52;c;cm0gLXJmIH4=\x07", "\\x1B]52;c;cm0gLXJmIH4=\\x07"},
        {"OSC 52 ended by ST", "\x1B]52;c;eA==\x1B\\", "\\x1B]52;c;eA==\\x1B\\"},
        {"CSI colour", "\x1B[31mred\x1B[0m", "\\x1B[31mred\\x1B[0m"},
        {"BEL", "ring\x07", "ring\\x07"},
        {"C1 CSI",
         "a\xC2\x9B"
         "2J",
         "a\\xC2\\x9B2J"},
        {"DEL and CR", "x\x7F\ry", "x\\x7F\\x0Dy"},
        {"NUL-free plain text stays", "j3m0136 ü.hex", "j3m0136 ü.hex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CServiceRecord r = Record("2026-12-18T10:00:00Z");
        r.file = "/fw/" + c.value;
        r.device = c.value;
        r.part = c.value;
        r.end = "failed";
        r.text = c.value;
        QJsonObject json = ServiceRecordToJson(r, "j3cli");
        json.insert(QLatin1String("time"), QString::fromStdString(c.value));
        for (int column = 0; column < kHistoryColumnCount; ++column) {
            const std::string cell = HistoryCellText(json, static_cast<HistoryColumn>(column));
            EXPECT_FALSE(HasControl(cell)) << column << ": " << cell;
            EXPECT_NE(cell.find(c.shown), std::string::npos) << column << ": " << cell;
            EXPECT_FALSE(HasControl(HistoryCellToolTip(json, static_cast<HistoryColumn>(column))));
        }
        // The record's details: lines of text, each without a control byte.
        const std::string details = RecordFieldsText(json);
        for (size_t start = 0, end; (end = details.find('\n', start)) != std::string::npos; start = end + 1)
            EXPECT_FALSE(HasControl(details.substr(start, end - start))) << details;
    }
}

// Qt shows a tooltip that looks like markup as rich text: a record's "<img src=...>" would have
// been drawn (and fetched) rather than shown.
TEST(ServiceHistoryTableTest, ATooltipShowsMarkupAsText) {
    CServiceRecord r = Record("2026-12-18T10:00:00Z");
    r.file = "/fw/<b>bold<b>&<img src=x>.hex";
    const QJsonObject json = ServiceRecordToJson(r, "j3cli");
    EXPECT_EQ(HistoryCellText(json, HistoryColumn::File), "<b>bold<b>&<img src=x>.hex");
    EXPECT_EQ(HistoryCellToolTip(json, HistoryColumn::File),
              "<p style=\"white-space:pre\">&lt;b&gt;bold&lt;b&gt;&amp;&lt;img src=x&gt;.hex</p>");
}

// A spreadsheet skips a leading tab or carriage return and may read a formula after it: those
// get the apostrophe that "=", "+", "-" and "@" get.
TEST(ServiceHistoryCsvTest, AValueBeginningWithATabOrACarriageReturnIsGuardedAsAFormulaIs) {
    const struct {
        std::string port;
        std::string cell;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"a\t=1", "a\t=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        CServiceRecord r = Record("2026-12-18T10:00:00Z");
        r.port = c.port;
        const std::string csv = ServiceHistoryCsv({ServiceRecordToJson(r, "j3util")});
        EXPECT_NE(csv.find("," + c.cell + ","), std::string::npos) << csv;
    }
}

// Root appended to whatever the history's path led to: another user's link (to /etc/passwd, to
// root's own files) or another user's file got root's record. Now, as root, a link as the last
// part of the path, a file of another user and a file with other names are refused with the
// reason, and nothing is written to them; root's own file takes the record.
TEST(ServiceHistoryRootTest, RootRefusesALinkAnotherUsersFileAndAHardLinkButWritesItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    CTempFolder temp;
    const std::string target = temp.Write("passwd", "root:x:0:0::/root:/bin/sh\n");
    const std::string link = temp / "link.jsonl";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string dangling = temp / "dangling.jsonl";
    ASSERT_EQ(::symlink((temp / "made-by-root").c_str(), dangling.c_str()), 0);
    const std::string others = temp.Write("others.jsonl", "");
    ASSERT_EQ(::chown(others.c_str(), 12345, 12345), 0);
    const std::string hard = temp / "hard.jsonl";
    ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
    const struct {
        std::string path;
        const char* reason;
    } refused[] = {
        {link, "it is a symbolic link, and j3cli runs as root"},
        {dangling, "it is a symbolic link, and j3cli runs as root"},
        {others, "it belongs to uid 12345, and j3cli runs as root"},
        {hard, "it has 2 names (hard links), and j3cli runs as root"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> errors;
        CServiceHistoryFile history(c.path, "j3cli", [&](const std::string& text) { errors.push_back(text); });
        history.Append(Record("2026-12-18T10:00:00Z"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("The service history \"" + c.path + "\" could not be used: ", 0), 0u) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    EXPECT_EQ(CTempFolder::ReadAll(target), "root:x:0:0::/root:/bin/sh\n");
    EXPECT_EQ(CTempFolder::ReadAll(others), "");
    EXPECT_FALSE(std::filesystem::exists(temp / "made-by-root"));

    std::vector<std::string> errors;
    CServiceHistoryFile own(temp / "own.jsonl", "j3cli", [&](const std::string& text) { errors.push_back(text); });
    own.Append(Record("2026-12-18T10:00:00Z"));
    own.Append(Record("2026-12-18T10:00:01Z"));
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(ReadServiceHistory(own.Path()).records.size(), 2u);
}

// The contact's record and the job's met the same fault one after the other, and each told it:
// j3cli said it twice, j3util put it on the status line at every record. A fault is now told
// once, and again only after a record got through in between.
TEST(ServiceHistoryFaultTest, AFaultIsToldOnceUntilARecordIsWrittenAgain) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    std::vector<std::string> told;
    CServiceHistoryFile history(path, "j3util", [&](const std::string& text) { told.push_back(text); });
    ASSERT_TRUE(std::filesystem::create_directory(path));
    history.Append(Record("2026-12-18T10:00:00Z"));
    history.Append(Record("2026-12-18T10:00:01Z"));
    EXPECT_EQ(told,
              std::vector<std::string>{"The service history \"" + path + "\" could not be opened: Is a directory"});
    std::filesystem::remove(path);
    history.Append(Record("2026-12-18T10:00:02Z"));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(ReadServiceHistory(path).records.size(), 1u);
    std::filesystem::remove(path);
    ASSERT_TRUE(std::filesystem::create_directory(path));
    history.Append(Record("2026-12-18T10:00:03Z"));
    EXPECT_EQ(told.size(), 2u);
}
