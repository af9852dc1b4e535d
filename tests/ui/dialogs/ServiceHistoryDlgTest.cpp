#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <fstream>

#include "TempDir.h"
#include "app/ServiceHistoryFile.h"
#include "support/RecordingWindow.h"
#include "ui/QtText.h"
#include "ui/ServiceHistoryDlg.h"

namespace {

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

std::string Cell(QTableWidget* table, int row, int column) {
    QTableWidgetItem* item = table->item(row, column);
    return item ? FromQt(item->text()) : std::string("<none>");
}

}  // namespace

TEST(ServiceHistoryDlgTest, NewestFirstFilteredByUnitAndTextWithTheRecordWholeAndTheTornLineSaid) {
    CTempDir temp;
    const std::string path = (temp.Path() + "/history.jsonl");
    CServiceHistoryFile history(path, "j3cli");
    history.Append(Job("config save", 12345, "2026-12-17T09:00:00Z", "success"));
    history.Append(Job("load", 12345, "2026-12-18T10:00:00Z", "failed"));
    history.Append(Job("capture", 777, "2026-12-18T11:00:00Z", "success"));
    std::ofstream(path, std::ios::app) << "{\"time\":\"2026-12-18T12";

    CServiceHistoryDlg dialog(path);
    QTableWidget* table = dialog.Table();
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(Cell(table, 0, 0), "2026-12-18T11:00:00Z");
    EXPECT_EQ(Cell(table, 0, 1), "J3 777");
    EXPECT_EQ(Cell(table, 1, 2), "load SVGA");
    EXPECT_EQ(Cell(table, 1, 3), "j3s0211.hex");
    EXPECT_EQ(Cell(table, 1, 4), "failed");
    EXPECT_TRUE(dialog.Notice().contains(QStringLiteral("cut short"))) << FromQt(dialog.Notice());

    dialog.UnitFilter()->setText(QStringLiteral("12345"));
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(Cell(table, 0, 2), "load SVGA");
    dialog.TextFilter()->setText(QStringLiteral("config"));
    ASSERT_EQ(table->rowCount(), 1);
    table->selectRow(0);
    const QString whole = dialog.Details()->toPlainText();
    EXPECT_TRUE(whole.contains(QStringLiteral("\"job\": \"config save\""))) << FromQt(whole);
    EXPECT_TRUE(whole.contains(QStringLiteral("\"program\": \"j3cli\""))) << FromQt(whole);
}

TEST(ServiceHistoryDlgTest, ExportWritesWhatIsShownAndAFailedExportNamesTheFile) {
    CTempDir temp;
    const std::string path = (temp.Path() + "/history.jsonl");
    CServiceHistoryFile history(path, "j3util");
    history.Append(Job("load", 12345, "2026-12-18T10:00:00Z", "success"));
    history.Append(Job("capture", 777, "2026-12-18T11:00:00Z", "success"));
    CServiceHistoryDlg dialog(path);
    dialog.UnitFilter()->setText(QStringLiteral("777"));

    const std::string csv = (temp.Path() + "/out.csv");
    ASSERT_TRUE(dialog.ExportCsv(ToQt(csv)));
    std::ifstream in(csv);
    std::string header, row, more;
    std::getline(in, header);
    std::getline(in, row);
    EXPECT_EQ(header.rfind("time,serialNumber,device,job", 0), 0u) << header;
    EXPECT_NE(row.find("capture"), std::string::npos) << row;
    EXPECT_FALSE(std::getline(in, more) && !more.empty() && more != "\r") << "a filtered-out record was exported";

    CScriptedMessageBox boxes;
    EXPECT_FALSE(dialog.ExportCsv(ToQt((temp.Path() + "/missing/out.csv"))));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("missing/out.csv"), std::string::npos) << boxes.shown[0].text;
}
