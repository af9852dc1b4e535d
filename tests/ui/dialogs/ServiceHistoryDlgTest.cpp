/*
 * Drives the service history window against real files in temporary folders. Records are appended
 * through CServiceHistoryFile, the dialog is opened on the file's path, and its table, count line,
 * details and CSV export are read back. Reading and filtering run on workers, so every opening and
 * every filter change is followed by WaitUntilRead before a row or a text is checked.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>
#include <fstream>

#include "TempDir.h"
#include "app/ServiceHistoryFile.h"
#include "support/RecordingWindow.h"
#include "ui/QtText.h"
#include "ui/ServiceHistoryDlg.h"

namespace {

// Only a load gets a part and a file, so the job column reads "load SVGA" for it and the bare job
// name for the others. The device is fixed, which makes serial 777 show as "J3 777".
CServiceRecord Job(const char* job, int serial, const char* time, const char* end) {
    CServiceRecord r;
    r.job = job;
    r.serialNumber = serial;
    r.device = "J3";
    r.time = time;
    r.end = end;
    r.port = "/dev/ttyUSB0";
    if (std::string(job) == "load") {
        r.part = "SVGA";
        r.file = "/fw/j3s0211.hex";
    }
    return r;
}

// A history file of j3util's, holding `jobs`, in a folder of its own.
struct CHistoryInTemp {
    // The body runs after the three members below are built, so the file is ready to be appended
    // to.
    explicit CHistoryInTemp(std::initializer_list<CServiceRecord> jobs) {
        for (const CServiceRecord& job : jobs) history.Append(job);
    }
    // The order of these members matters: the path is made from the folder and the history from
    // the path, and members are initialised as declared.
    CTempDir temp;
    std::string path = temp.Path() + "/history.jsonl";
    CServiceHistoryFile history{path, "j3util"};
};

std::string Cell(QTableView* table, int row, int column) {
    const QModelIndex index = table->model()->index(row, column);
    return index.isValid() ? FromQt(index.data().toString()) : std::string("<none>");
}

int Rows(QTableView* table) { return table->model()->rowCount(); }

// The file and the filter are read on workers: the window shows what they found once they are done.
void WaitUntilRead(const CServiceHistoryDlg& dialog) {
    // The wait runs the event loop, through which the workers' results can arrive. On a timeout
    // the assertion leaves only this helper: the test is marked failed and its caller goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.IsBusy(); })) << "the history is still being read";
}

}  // namespace

TEST(ServiceHistoryDlgTest, NewestFirstFilteredByUnitAndTextWithTheRecordsFieldsAndTheTornLineSaid) {
    CTempDir temp;
    const std::string path = (temp.Path() + "/history.jsonl");
    CServiceHistoryFile history(path, "j3cli");
    history.Append(Job("config save", 12345, "2026-12-17T09:00:00Z", "success"));
    history.Append(Job("load", 12345, "2026-12-18T10:00:00Z", "failed"));
    history.Append(Job("capture", 777, "2026-12-18T11:00:00Z", "success"));
    // The last record breaks off inside a string, with no closing brace or line end. It must add
    // no row, so three are expected below, and the notice has to tell of it.
    std::ofstream(path, std::ios::app) << "{\"time\":\"2026-12-18T12";

    CServiceHistoryDlg dialog(path);
    WaitUntilRead(dialog);
    QTableView* table = dialog.Table();
    ASSERT_EQ(Rows(table), 3);
    // Rows run against the order of appending: the capture appended last is row 0, the load row 1,
    // the config save row 2.
    EXPECT_EQ(Cell(table, 0, 0), "2026-12-18T11:00:00Z");
    EXPECT_EQ(Cell(table, 0, 1), "J3 777");
    EXPECT_EQ(Cell(table, 1, 2), "load SVGA");
    EXPECT_EQ(Cell(table, 1, 3), "j3s0211.hex");
    EXPECT_EQ(Cell(table, 1, 4), "failed");
    EXPECT_TRUE(dialog.Notice().contains(QStringLiteral("cut short"))) << FromQt(dialog.Notice());

    dialog.UnitFilter()->setText(QStringLiteral("12345"));
    WaitUntilRead(dialog);
    // Hiding unit 777 moves the load up from row 1 to row 0.
    ASSERT_EQ(Rows(table), 2);
    EXPECT_EQ(Cell(table, 0, 2), "load SVGA");
    // The text filter narrows what the unit filter left: of the two records of 12345 only "config
    // save" holds the word.
    dialog.TextFilter()->setText(QStringLiteral("config"));
    WaitUntilRead(dialog);
    ASSERT_EQ(Rows(table), 1);
    table->selectRow(0);
    const std::string fields = FromQt(dialog.Details()->toPlainText());
    // Label and value are looked for apart, which leaves the spacing between them free; the line
    // end after "config save" shows that the value stands last on its line.
    EXPECT_NE(fields.find("Job:"), std::string::npos) << fields;
    EXPECT_NE(fields.find("config save\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("Program:"), std::string::npos) << fields;
}

// The count stayed at the file's total whatever the filter hid.
TEST(ServiceHistoryDlgTest, TheCountLineFollowsTheFilter) {
    const CHistoryInTemp h({Job("contact", 12345, "2026-12-17T09:00:00Z", "success"),
                            Job("load", 12345, "2026-12-18T10:00:00Z", "success"),
                            Job("capture", 777, "2026-12-18T11:00:00Z", "success")});
    const std::string& path = h.path;
    CServiceHistoryDlg dialog(path);
    WaitUntilRead(dialog);
    EXPECT_EQ(FromQt(dialog.CountLine()), "3 records in " + path);
    dialog.UnitFilter()->setText(QStringLiteral("12345"));
    WaitUntilRead(dialog);
    EXPECT_EQ(FromQt(dialog.CountLine()), "2 of 3 records in " + path);
    // The only capture belongs to unit 777, which the unit filter still hides, so both filters
    // together leave 0 of 3.
    dialog.TextFilter()->setText(QStringLiteral("capture"));
    WaitUntilRead(dialog);
    EXPECT_EQ(FromQt(dialog.CountLine()), "0 of 3 records in " + path);
    // With no row left nothing can be selected, and the details must not keep an earlier record.
    EXPECT_TRUE(dialog.Details()->toPlainText().isEmpty());
}

// The details were the record's raw JSON; a failure that was no "failed" (a unit lost) was not
// found by "fail", though it is one.
TEST(ServiceHistoryDlgTest, TheSelectedRecordShowsAsLabelledFieldsAndAUnitLostReadsAsAFailure) {
    CServiceRecord lost = Job("load", 23456, "2026-12-18T10:11:27Z", "unit lost");
    lost.text = "the unit or its cable was lost on /dev/ttyUSB0";
    lost.speed = 38400;
    lost.revisions = {{"MCU", "01.36"}, {"SVGA", "02.10"}};
    const CHistoryInTemp h({lost, Job("contact", 23456, "2026-12-18T10:20:00Z", "success")});
    CServiceHistoryDlg dialog(h.path);
    WaitUntilRead(dialog);
    // No field of the lost record holds "fail"; it can match only through the words shown for its
    // result.
    dialog.TextFilter()->setText(QStringLiteral("fail"));
    WaitUntilRead(dialog);
    ASSERT_EQ(Rows(dialog.Table()), 1);
    EXPECT_EQ(Cell(dialog.Table(), 0, 4), "failed (unit lost): the unit or its cable was lost on /dev/ttyUSB0");
    dialog.Table()->selectRow(0);
    const std::string fields = FromQt(dialog.Details()->toPlainText());
    for (const char* line : {"Time (UTC):", "Unit:", "J3 23456", "Result:", "File:", "/fw/j3s0211.hex",
                             "Speed:", "38400 bit/s", "Revisions:", "MCU 01.36, SVGA 02.10", "Program:"})
        EXPECT_NE(fields.find(line), std::string::npos) << line << " in\n" << fields;
    EXPECT_EQ(fields.find('{'), std::string::npos) << "no JSON: " << fields;
    EXPECT_EQ(fields.find("serialNumber"), std::string::npos) << fields;
}

TEST(ServiceHistoryDlgTest, ExportWritesWhatIsShownAndAFailedExportNamesTheFile) {
    const CHistoryInTemp h({Job("load", 12345, "2026-12-18T10:00:00Z", "success"),
                            Job("capture", 777, "2026-12-18T11:00:00Z", "success")});
    const std::string& path = h.path;
    CServiceHistoryDlg dialog(path);
    WaitUntilRead(dialog);
    dialog.UnitFilter()->setText(QStringLiteral("777"));
    WaitUntilRead(dialog);

    const std::string csv = (h.temp.Path() + "/out.csv");
    // A true result means the export was started, not finished. The file is opened only after the
    // wait, when the worker has written it.
    ASSERT_TRUE(dialog.ExportCsv(ToQt(csv)));
    WaitUntilRead(dialog);
    std::ifstream in(csv);
    std::string header, row, more;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header.rfind("time,serialNumber,device,job", 0), 0u) << header;
    EXPECT_NE(row.find("capture"), std::string::npos) << row;
    // An empty line or a lone carriage return still counts as the end of the file; anything else
    // would be a second record, the load of unit 12345.
    EXPECT_FALSE(std::getline(in, more) && !more.empty() && more != "\r") << "a filtered-out record was exported";
    EXPECT_EQ(FromQt(dialog.Status()), "1 record written to " + csv) << "the export says where it wrote";

    // The folder "missing" does not exist, so the export fails at its start: the call itself
    // returns false and the one box is there without a wait.
    CScriptedMessageBox boxes;
    EXPECT_FALSE(dialog.ExportCsv(ToQt((h.temp.Path() + "/missing/out.csv"))));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("missing/out.csv"), std::string::npos) << boxes.shown[0].text;
}
