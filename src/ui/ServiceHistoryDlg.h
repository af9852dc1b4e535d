#pragma once
#include <QDialog>
#include <string>

class CHistoryExport;
class CServiceHistoryModel;
class QPushButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

// View > Service History...: the jobs done to units, newest first, filtered by a unit's serial
// number and by any word shown; the selected record's fields below the table; Export CSV of what
// is shown. The file is read on workers as rows are shown (see CServiceHistoryModel): a shop's
// history of a million records opens at once and a filter never holds the window up.
class CServiceHistoryDlg final : public QDialog {
    Q_OBJECT

public:
    CServiceHistoryDlg(std::string path, QWidget* parent = nullptr);

    // Reads the file again and shows what the filter lets through, as it is found.
    void Reload();
    // The file or the filter is still being read, or an export written.
    bool IsBusy() const;
    // Writes the records shown to `file` as CSV (whole or not at all) on a worker and says where
    // in Status() once it is written (IsBusy() until then); false with a box when nothing can be
    // written there, and a box when the writing fails.
    bool ExportCsv(const QString& file);

    QTableView* Table() const { return m_table; }
    CServiceHistoryModel* Model() const { return m_model; }
    QPlainTextEdit* Details() const { return m_details; }
    QLineEdit* UnitFilter() const { return m_unit; }
    QLineEdit* TextFilter() const { return m_text; }
    QString Notice() const;
    // "12 of 40 records in <file>" while a filter hides some, else "40 records in <file>".
    QString CountLine() const;
    // What the last export did, with its file.
    QString Status() const;

private:
    void ApplyFilter();
    void ShowProgress();
    void ShowSelected();
    void AskExport();
    void ExportFailed(const QString& file, const QString& why);

    std::string m_path;
    CServiceHistoryModel* m_model = nullptr;
    CHistoryExport* m_export = nullptr;
    bool m_sized = false;  // the columns were fitted to the first page of rows
    QLineEdit* m_unit = nullptr;
    QLineEdit* m_text = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_exportButton = nullptr;
    QTableView* m_table = nullptr;
    QPlainTextEdit* m_details = nullptr;
};
