#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/ServiceHistoryFile.h"
#include "support/TempFolder.h"
#include "ui/HistoryExport.h"
#include "ui/QtText.h"
#include "ui/ServiceHistoryModel.h"

namespace {

// A history in memory whose reads are counted by the thread that makes them; the workers' reads
// wait while the gate is shut (or has let its reads through).
class CWatchedBytes final : public IHistoryBytes {
public:
    explicit CWatchedBytes(std::string text) : m_text(std::move(text)) {}
    std::uint64_t Size() const override { return m_text.size(); }
    std::int64_t ReadAt(std::uint64_t offset, std::span<char> into) override {
        if (std::this_thread::get_id() == m_window) {
            windowReads += 1;
            windowBytes += into.size();
        } else {
            std::unique_lock lock(m_lock);
            m_opened.wait(lock, [&] { return m_allowed != 0; });
            if (m_allowed > 0) --m_allowed;
        }
        const std::size_t n =
            std::min<std::size_t>(into.size(), m_text.size() - std::min<std::size_t>(offset, m_text.size()));
        std::memcpy(into.data(), m_text.data() + offset, n);
        return static_cast<std::int64_t>(n);
    }
    void Shut() { Allow(0); }
    void Open() { Allow(-1); }
    // Lets the workers make `reads` more reads, then shuts (-1: no end).
    void Allow(int reads) {
        {
            std::lock_guard lock(m_lock);
            m_allowed = reads;
        }
        m_opened.notify_all();
    }
    std::atomic<int> windowReads{0};
    std::atomic<std::size_t> windowBytes{0};

private:
    std::string m_text;
    std::thread::id m_window = std::this_thread::get_id();
    std::mutex m_lock;
    std::condition_variable m_opened;
    int m_allowed = -1;
};

std::string Line(int serial, int minute, const std::string& end = "success") {
    CServiceRecord r;
    r.job = "load";
    r.part = "MCU";
    r.file = "/fw/j3m0136.hex";
    r.serialNumber = serial;
    r.device = "J3";
    r.end = end;
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-18T%02d:%02d:00Z", minute / 60, minute % 60);
    r.time = time;
    return QJsonDocument(ServiceRecordToJson(r, "j3util")).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

std::string Cell(const CServiceHistoryModel& model, int row, int column) {
    return FromQt(model.data(model.index(row, column), Qt::DisplayRole).toString());
}

void WaitUntilRead(const CServiceHistoryModel& model) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.IsBusy(); }, 20000)) << "still reading";
}

}  // namespace

// The index is built from the file's end on a worker: newest first without a sort, and the
// window's thread reads nothing of the file until a row is shown, then that row's line alone.
TEST(ServiceHistoryModelTest, RowsComeNewestFirstFromTheEndAndAreReadOnlyWhenShown) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += Line(i, i % 1440);
    text += "{\"time\":\"2026-12-19T00:00:00Z\"";  // torn
    auto bytes = std::make_shared<CWatchedBytes>(text);
    CServiceHistoryModel model;
    model.Open(bytes);
    WaitUntilRead(model);
    ASSERT_EQ(model.rowCount(), 5000);
    EXPECT_EQ(model.RecordCount(), 5000u);
    EXPECT_TRUE(model.Notes().tornLastLine);
    EXPECT_EQ(bytes->windowReads.load(), 0) << "the window's thread read the history";

    EXPECT_EQ(Cell(model, 0, CServiceHistoryModel::UnitColumn), "J3 4999");
    EXPECT_EQ(Cell(model, 4999, CServiceHistoryModel::UnitColumn), "J3 0");
    EXPECT_EQ(Cell(model, 2, CServiceHistoryModel::JobColumn), "load MCU");
    EXPECT_EQ(Cell(model, 2, CServiceHistoryModel::FileColumn), "j3m0136.hex");
    EXPECT_EQ(model.Record(1).value(QLatin1String("serialNumber")).toInt(), 4998);
    // Three rows shown (and one record asked for): four lines read, not the file.
    EXPECT_EQ(bytes->windowReads.load(), 4);
    EXPECT_LT(bytes->windowBytes.load(), 4 * Line(4999, 0).size());
    // A row shown again is not read again.
    for (int column = 0; column < CServiceHistoryModel::ColumnCount; ++column) Cell(model, 0, column);
    EXPECT_EQ(bytes->windowReads.load(), 4);
}

// The filter runs on a worker: setting it returns while the worker still reads, and the matches
// come as rows once it has read them; a new filter drops the old one's.
TEST(ServiceHistoryModelTest, AFilterRunsOnAWorkerAndItsMatchesComeAsRows) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += Line(i % 100, i % 1440, i % 10 == 0 ? "unit lost" : "success");
    ASSERT_GT(text.size(), 2 * CBackwardLines::kBlock);
    auto bytes = std::make_shared<CWatchedBytes>(text);
    CServiceHistoryModel model;
    model.Open(bytes);
    WaitUntilRead(model);

    bytes->Shut();
    CServiceHistoryFilter filter;
    filter.unit = "42";
    model.SetFilter(filter);
    EXPECT_TRUE(model.IsBusy());
    EXPECT_TRUE(model.IsFiltered());
    EXPECT_EQ(model.rowCount(), 0);
    bytes->Open();
    WaitUntilRead(model);
    ASSERT_EQ(model.rowCount(), 30);
    for (int row = 0; row < 30; ++row) EXPECT_EQ(Cell(model, row, CServiceHistoryModel::UnitColumn), "J3 42");
    // The newest of them is the one appended last (record 2942, at minute 62).
    EXPECT_EQ(model.Record(0).value(QLatin1String("time")).toString().toStdString(), "2026-12-18T01:02:00Z");

    // The matches found so far are shown while the worker still reads: the newest at once.
    model.SetFilter({});
    bytes->Allow(1);  // the file's last block (of several), then the worker waits
    filter.unit = "42";
    model.SetFilter(filter);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() > 0; }));
    EXPECT_TRUE(model.IsBusy());
    EXPECT_LT(model.rowCount(), 30);
    EXPECT_EQ(Cell(model, 0, CServiceHistoryModel::TimeColumn), "2026-12-18T01:02:00Z");
    bytes->Open();
    WaitUntilRead(model);
    EXPECT_EQ(model.rowCount(), 30);

    filter.unit.clear();
    filter.text = "fail";  // the words shown: "failed (unit lost)"
    model.SetFilter(filter);
    WaitUntilRead(model);
    EXPECT_EQ(model.rowCount(), 300);
    EXPECT_EQ(Cell(model, 0, CServiceHistoryModel::ResultColumn), "failed (unit lost)");

    model.SetFilter({});
    EXPECT_FALSE(model.IsBusy()) << "no filter needs no reading";
    EXPECT_EQ(model.rowCount(), 3000);
}

// Export CSV read and wrote every row on the window's thread (seconds for a shop's history): it
// runs on a worker, the file appears whole once it is done, and an export cut short by the
// window's closing leaves the old file as it was.
TEST(ServiceHistoryModelTest, AnExportIsWrittenOnAWorkerWholeOrNotAtAll) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += Line(i % 10, i % 1440);
    auto bytes = std::make_shared<CWatchedBytes>(text);
    CServiceHistoryModel model;
    model.Open(bytes);
    WaitUntilRead(model);
    CServiceHistoryFilter filter;
    filter.unit = "7";
    model.SetFilter(filter);
    WaitUntilRead(model);
    ASSERT_EQ(model.rowCount(), 200);

    CTempFolder temp;
    const std::string csv = temp.Write("out.csv", "the old export");
    bytes->Shut();
    {
        CHistoryExport cut;
        std::string error;
        ASSERT_TRUE(cut.Start(
            csv, model.ShownRows(), [](const std::string&) { ADD_FAILURE() << "told an end"; }, error));
        cut.Cancel();  // as the window closes
        bytes->Open();
    }
    EXPECT_EQ(CTempFolder::ReadAll(csv), "the old export");

    bytes->Shut();
    const int readsBefore = bytes->windowReads.load();
    CHistoryExport exporter;
    std::string error;
    std::optional<std::string> ended;
    ASSERT_TRUE(exporter.Start(
        csv, model.ShownRows(), [&](const std::string& failure) { ended = failure; }, error));
    EXPECT_TRUE(exporter.IsRunning());
    EXPECT_EQ(CTempFolder::ReadAll(csv), "the old export") << "written before its end";
    bytes->Open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, "");
    EXPECT_FALSE(exporter.IsRunning());
    EXPECT_EQ(bytes->windowReads.load(), readsBefore) << "the window's thread read the rows";
    const std::string written = CTempFolder::ReadAll(csv);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 201) << "a header and the rows shown";
    EXPECT_NE(written.find("Z,7,J3,load,MCU,"), std::string::npos) << written.substr(0, 400);

    EXPECT_FALSE(exporter.Start(
        temp / "missing/out.csv", model.ShownRows(), [](const std::string&) {}, error));
    EXPECT_EQ(error, std::strerror(ENOENT));
}

// The window's cells and tooltips are the record's fields as text: an escape sequence or BEL in
// a file name is shown escaped, and markup in a tooltip is not rendered.
TEST(ServiceHistoryModelTest, CellsAndTooltipsShowControlCharactersAndMarkupAsText) {
    CServiceRecord r;
    r.job = "load";
    r.part = "MCU";
    r.file = "/fw/\x1b]52;c;AAAA\x07<b>x.hex";
    r.device = "J3";
    r.end = "success";
    r.time = "2026-12-18T10:00:00Z";
    const std::string text =
        QJsonDocument(ServiceRecordToJson(r, "j3util")).toJson(QJsonDocument::Compact).toStdString() + "\n";
    CServiceHistoryModel model;
    model.Open(std::make_shared<CWatchedBytes>(text));
    WaitUntilRead(model);
    ASSERT_EQ(model.rowCount(), 1);
    const std::string cell = Cell(model, 0, CServiceHistoryModel::FileColumn);
    EXPECT_EQ(cell.find('\x1b'), std::string::npos) << cell;
    EXPECT_EQ(cell.find('\x07'), std::string::npos) << cell;
    EXPECT_NE(cell.find("\\x1B]52"), std::string::npos) << cell;
    const QString tip = model.data(model.index(0, CServiceHistoryModel::FileColumn), Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>x"))) << FromQt(tip);
    EXPECT_FALSE(tip.contains(QChar(0x1b)));
}
