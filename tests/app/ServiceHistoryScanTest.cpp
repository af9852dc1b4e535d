#include <gtest/gtest.h>

#include <QJsonDocument>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/HistoryLines.h"
#include "app/ServiceHistoryScan.h"
#include "support/TempFolder.h"

namespace {

// Bytes held in memory or made up on the spot (a tail of `zeros` NUL bytes after `head`),
// counting what is read: how many bytes in all and whether any byte was read twice.
class CCountingBytes final : public IHistoryBytes {
public:
    explicit CCountingBytes(std::string head, std::uint64_t zeros = 0) : m_head(std::move(head)), m_zeros(zeros) {}
    std::uint64_t Size() const override { return m_head.size() + m_zeros; }
    std::int64_t ReadAt(std::uint64_t offset, std::span<char> into) override {
        const std::uint64_t n = std::min<std::uint64_t>(into.size(), Size() - std::min(offset, Size()));
        const std::uint64_t fromHead = offset < m_head.size() ? std::min<std::uint64_t>(n, m_head.size() - offset) : 0;
        std::memcpy(into.data(), m_head.data() + std::min<std::uint64_t>(offset, m_head.size()), fromHead);
        std::memset(into.data() + fromHead, 0, n - fromHead);
        if (offset < m_lowestRead && offset + n <= m_lowestRead) {
            m_lowestRead = offset;
        } else if (n > 0) {
            rereads = true;  // the reader goes from the end towards the start, never back
        }
        read += n;
        largestRead = std::max<std::uint64_t>(largestRead, n);
        return static_cast<std::int64_t>(n);
    }
    std::uint64_t read = 0, largestRead = 0;
    bool rereads = false;

private:
    std::string m_head;
    std::uint64_t m_zeros;
    std::uint64_t m_lowestRead = UINT64_MAX;
};

struct Line {
    std::uint64_t offset;
    std::string text;
    bool tooLong, last;
    bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
    return out << "{" << l.offset << " \"" << l.text << "\"" << (l.tooLong ? " too long" : "")
               << (l.last ? " last" : "") << "}";
}

std::vector<Line> AllLines(IHistoryBytes& bytes, std::size_t block, std::size_t maxLine) {
    CBackwardLines lines(bytes, bytes.Size(), block, maxLine);
    std::vector<Line> all;
    for (CHistoryLine l; lines.Next(l);) {
        EXPECT_EQ(l.tooLong ? l.length : l.text.size(), l.length);
        all.push_back({l.offset, std::string(l.text), l.tooLong, l.last});
    }
    EXPECT_FALSE(lines.Failed());
    return all;
}

std::string Record(int serial, const std::string& time, const std::string& revision = "01.36") {
    return "{\"device\":\"J3\",\"revisions\":{\"MCU\":\"" + revision +
           "\"},\"serialNumber\":" + std::to_string(serial) + ",\"time\":\"" + time + "\"}";
}

}  // namespace

// Lines come last first whatever the block size: a line split across blocks, or longer than a
// block, is given whole; a last line without its line break is marked; a run longer than the
// reader holds is passed over as one line, and the lines before it are still found.
TEST(BackwardLinesTest, LinesComeLastFirstWholeAcrossBlocks) {
    const std::string longRun(40, 'x');
    struct Case {
        std::string text;
        std::vector<Line> lines;
    } cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"abc", {{0, "abc", false, true}}},
        {"abc\n", {{0, "abc", false, false}}},
        {"one\ntwo\nthree", {{8, "three", false, true}, {4, "two", false, false}, {0, "one", false, false}}},
        {"one\n\ntwo-long-line\n", {{5, "two-long-line", false, false}, {0, "one", false, false}}},
        {"a\n" + longRun + "\nb\n", {{43, "b", false, false}, {2, "", true, false}, {0, "a", false, false}}},
        {longRun, {{0, "", true, true}}},
        {"a\n" + longRun, {{2, "", true, true}, {0, "a", false, false}}},
    };
    for (const Case& c : cases) {
        for (std::size_t block : {1, 3, 7, 64}) {
            SCOPED_TRACE("block " + std::to_string(block) + ": " + c.text);
            CCountingBytes bytes(c.text);
            EXPECT_EQ(AllLines(bytes, block, 20), c.lines);
            EXPECT_EQ(bytes.read, c.text.size()) << "every byte read once";
            EXPECT_FALSE(bytes.rereads);
            EXPECT_LE(bytes.largestRead, block);
        }
    }
}

// A 120 MB tail of NUL bytes, no line break in it, after the records: the reader passes over it
// in blocks, each read once, and finds the records before it.
TEST(BackwardLinesTest, ATailWithoutLineBreaksIsReadOnceInBlocks) {
    const std::string head = Record(1, "2026-12-18T10:00:00Z") + "\n";
    constexpr std::uint64_t kZeros = 120ull * 1024 * 1024;
    CCountingBytes bytes(head, kZeros);
    const std::vector<Line> lines = AllLines(bytes, CBackwardLines::kBlock, CBackwardLines::kMaxLine);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Line{head.size(), "", true, true}));
    EXPECT_EQ(lines[1].text, Record(1, "2026-12-18T10:00:00Z"));
    EXPECT_EQ(bytes.read, bytes.Size());
    EXPECT_FALSE(bytes.rereads);
}

// The search for a unit's last revisions at a contact's end read the whole file and held a tail
// without line breaks in memory, scanning it again at every block (92 s for 120 MB of NULs): it
// now reads at most kLastRevisionsReach from the end, each byte once, and gives up there.
TEST(LastRevisionsTest, ATailWithoutLineBreaksIsReadOnlyAsFarAsTheReach) {
    CServiceRecord unit;
    unit.device = "J3";
    unit.serialNumber = 1;
    for (const std::uint64_t zeros : {0ull, 4096ull, 120ull * 1024 * 1024}) {
        SCOPED_TRACE(zeros);
        CCountingBytes bytes(Record(1, "2026-12-18T10:00:00Z") + "\n", zeros);
        const auto revisions = LastServiceRevisions(bytes, unit);
        EXPECT_LE(bytes.read, kLastRevisionsReach);
        EXPECT_FALSE(bytes.rereads);
        if (zeros < kLastRevisionsReach) {
            EXPECT_EQ(revisions, (std::map<std::string, std::string>{{"MCU", "01.36"}}));
        } else {
            EXPECT_TRUE(revisions.empty()) << "found behind more than the reach";
        }
    }
}

// A unit that is not in the file: the search ends at the reach, not at the file's start.
TEST(LastRevisionsTest, AnAbsentUnitCostsNoMoreThanTheReach) {
    std::string text;
    for (int i = 0; text.size() < 3 * kLastRevisionsReach; ++i) text += Record(i % 1000, "2026-12-18T10:00:00Z") + "\n";
    CCountingBytes bytes(text);
    CServiceRecord absent;
    absent.device = "J3";
    absent.serialNumber = 4321;
    EXPECT_TRUE(LastServiceRevisions(bytes, absent).empty());
    EXPECT_LE(bytes.read, kLastRevisionsReach);
    CServiceRecord present = absent;
    present.serialNumber = 999;
    CCountingBytes again(text);
    EXPECT_EQ(LastServiceRevisions(again, present), (std::map<std::string, std::string>{{"MCU", "01.36"}}));
    EXPECT_LE(again.read, CBackwardLines::kBlock) << "a unit seen lately is found in the last block";
}

namespace {

struct CHistoryText {
    std::vector<std::string> lines;
    std::string Text() const {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }
};

std::vector<std::string> Times(const std::string& path, const CServiceHistoryFilter& filter,
                               CHistoryScanEnd* end = nullptr) {
    std::vector<std::string> times;
    const CHistoryScanEnd e = ScanServiceHistory(path, filter, [&](const QJsonObject& r) {
        times.push_back(r.value(QLatin1String("time")).toString().toStdString());
        return true;
    });
    if (end != nullptr) *end = e;
    return times;
}

CServiceRecord Load(const std::string& file, int serial, const std::string& time) {
    CServiceRecord r;
    r.job = "load";
    r.part = "MCU";
    r.file = file;
    r.end = "success";
    r.time = time;
    r.serialNumber = serial;
    r.device = "J3";
    r.port = "/dev/ttyUSB0";
    return r;
}

}  // namespace

// Newest first is the file read from its end (it is appended in time order), not a sort: a
// record appended out of time order stays where it was appended.
TEST(ServiceHistoryScanTest, UnitSinceAndTextSelectNewestFirstFromTheFilesEnd) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    CServiceHistoryFile history(path, "j3util");
    history.Append(Load("/fw/j3m0136.hex", 12345, "2026-12-17T09:00:00Z"));
    history.Append(Load("/fw/j3s0210.hex", 12345, "2026-12-18T11:00:00Z"));
    history.Append(Load("/fw/j3m0136.hex", 777, "2026-12-18T12:00:00Z"));
    history.Append(Load("/fw/j3m0137.hex", 777, "2026-12-18T11:59:00Z"));  // another host's clock
    struct Case {
        CServiceHistoryFilter filter;
        std::vector<std::string> times;
    } cases[] = {
        {{}, {"2026-12-18T11:59:00Z", "2026-12-18T12:00:00Z", "2026-12-18T11:00:00Z", "2026-12-17T09:00:00Z"}},
        {{"12345", "", ""}, {"2026-12-18T11:00:00Z", "2026-12-17T09:00:00Z"}},
        {{"1234", "", ""}, {}},  // a serial number is matched whole
        {{"2345", "", ""}, {}},
        {{"", "2026-12-18", ""}, {"2026-12-18T11:59:00Z", "2026-12-18T12:00:00Z", "2026-12-18T11:00:00Z"}},
        {{"", "2026-12-18T11:30", ""}, {"2026-12-18T11:59:00Z", "2026-12-18T12:00:00Z"}},
        {{"12345", "", "J3S0210"}, {"2026-12-18T11:00:00Z"}},
        // Only the words shown are searched, never the file's keys.
        {{"", "", "revisionBefore"}, {}},
        {{"", "", "serialNumber"}, {}},
        {{"", "", "j3util"},
         {"2026-12-18T11:59:00Z", "2026-12-18T12:00:00Z", "2026-12-18T11:00:00Z", "2026-12-17T09:00:00Z"}},
        {{"", "", "fw/J3M"}, {"2026-12-18T11:59:00Z", "2026-12-18T12:00:00Z", "2026-12-17T09:00:00Z"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Times(path, c.filter), c.times) << c.filter.unit << "|" << c.filter.since << "|" << c.filter.text;
}

// The checks on a line before it is parsed let through every record that the parsed record's
// filter takes: spaces as other tools write them, keys in any order, a serial number that is a
// prefix of another, a time in a text, an escaped time, a record without a time or a number; and
// for a text, the words the table adds to a record's values and the texts it joins them into.
TEST(ServiceHistoryScanTest, TheLineChecksAgreeWithTheParsedRecordsFilter) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    CServiceRecord lost = Load("/fw/j3f2_0150.bin", 12, "2026-12-24T10:11:27Z");
    lost.part = "FPGA";
    lost.slot = 2;
    lost.end = "unit lost";
    lost.code = "0xE2000022";
    lost.text = "say \"hi\"\nnow";
    lost.speed = 38400;
    lost.durationSeconds = 94.2;
    lost.revisions = {{"MCU", "01.36"}, {"SVGA", "02.10"}};
    const auto json = [](const CServiceRecord& r) {
        return QJsonDocument(ServiceRecordToJson(r, "j3util")).toJson(QJsonDocument::Compact).toStdString();
    };
    CHistoryText file{{
        Record(12, "2026-12-18T10:00:00Z"),
        Record(123, "2026-12-19T10:00:00Z"),
        R"({ "time" : "2026-12-20T10:00:00Z", "serialNumber" : 12 , "device": "J3"})",
        R"({"serialNumber":12,"text":"\"time\":\"2027-01-01\"","time":"2026-12-01T00:00:00Z"})",
        R"({"serialNumber":7,"time":"2026\u002d12\u002d21T00:00:00Z"})",
        R"({"serialNumber":12})",
        R"({"time":"2026-12-22T00:00:00Z","text":"\"serialNumber\":12"})",
        R"({"time":"2026-12-23T00:00:00Z","serialNumber":"12"})",
        json(lost),
        json(Load("/fw/j3m0136.hex", 777, "2026-12-25T00:00:00Z")),
    }};
    temp.Write("history.jsonl", file.Text());
    const CServiceHistoryFilter filters[] = {
        {"12", "", ""},
        {"123", "", ""},
        {"7", "", ""},
        {"", "2026-12-19", ""},
        {"12", "2026-12-19T12", ""},
        {"", "2026-12-21", ""},
        {"", "", "fail"},
        {"", "", "FAILED (unit"},
        {"", "", "unit lost"},
        {"", "", "38400 bit/s"},
        {"", "", "bit/s"},
        {"", "", "94.2 s"},
        {"", "", "J3 12"},
        {"", "", "mcu 01.36, svga"},
        {"", "", "0xE2000022: say"},
        {"", "", "\"hi\"\nn"},
        {"", "", "j3util 1.0"},
        {"", "", "load FPGA 2"},
        {"", "", "J3M0136"},
        {"777", "", "success"},
    };
    for (const CServiceHistoryFilter& filter : filters) {
        SCOPED_TRACE(filter.unit + "|" + filter.since + "|" + filter.text);
        std::vector<std::string> expected;
        for (auto it = file.lines.rbegin(); it != file.lines.rend(); ++it) {
            const QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(*it)).object();
            ASSERT_FALSE(record.isEmpty()) << *it;
            if (MatchesFilter(record, filter))
                expected.push_back(record.value(QLatin1String("time")).toString().toStdString());
        }
        EXPECT_FALSE(expected.empty()) << "a case that shows nothing";
        EXPECT_EQ(Times(path, filter), expected);
    }
    // What the check is for: a line without the text is not parsed.
    EXPECT_FALSE(LineMayShowText(file.lines[0], "unit lost"));
    EXPECT_FALSE(LineMayShowText(file.lines[8], "success"));
}

// A torn last line is said as such, a damaged line before it as damaged, and a line too long to
// be a record is damaged too; the records around them are all read.
TEST(ServiceHistoryScanTest, TornAndDamagedLinesAreToldAndTheRestRead) {
    CTempFolder temp;
    const std::string path = temp / "history.jsonl";
    const std::string text = Record(1, "2026-12-18T10:00:00Z") + "\n" + "{\"time\":\"2026-12-18T10:01\n" +
                             std::string(CBackwardLines::kMaxLine + 10, 'x') + "\n" +
                             Record(2, "2026-12-18T10:02:00Z") + "\n" + "{\"time\":\"2026-12-18T10:03";
    temp.Write("history.jsonl", text);
    CHistoryScanEnd end;
    EXPECT_EQ(Times(path, {}, &end), (std::vector<std::string>{"2026-12-18T10:02:00Z", "2026-12-18T10:00:00Z"}));
    EXPECT_TRUE(end.tornLastLine);
    EXPECT_EQ(end.damagedLines, 2);
    EXPECT_TRUE(end.error.empty()) << end.error;

    temp.Write("history.jsonl", text + "\n");
    EXPECT_EQ(Times(path, {}, &end).size(), 2u);
    EXPECT_FALSE(end.tornLastLine) << "a line with its line break is no record being written";
    EXPECT_EQ(end.damagedLines, 3);
}
