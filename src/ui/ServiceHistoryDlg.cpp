/*
 * Builds the service history window and keeps its labels, table and record pane in step with a
 * model that fills in the background. A change in a filter box, or Refresh, restarts work in the
 * model, which answers with Progress signals; the notice and count lines are then rewritten from
 * the model's current state, and the first row is selected if none is. Selecting a row reads that
 * record again and shows its fields. An export works on a snapshot of the shown rows, so filtering
 * may go on while it is written, and reports its end through a callback.
 */
#include "ui/ServiceHistoryDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QVBoxLayout>

#include "app/ServiceHistoryFile.h"
#include "app/ServiceHistoryTable.h"
#include "app/ServiceRecordFields.h"
#include "platform/MessageBox.h"
#include "ui/HistoryExport.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"
#include "ui/ServiceHistoryModel.h"

namespace {

// Puts the count and its noun together: 1 gives "1 record", while 0 and 40 give "0 records" and
// "40 records".
QString Records(size_t count) {
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

}  // namespace

// Order matters here: the model is set on the table before the table's selection model is
// connected, and the signals are connected before Reload(), whose Open() emits Progress at once
// and so writes the first count line. Widgets made without a parent are adopted by the dialog
// through its layout.
CServiceHistoryDlg::CServiceHistoryDlg(std::string path, QWidget* parent) : QDialog(parent), m_path(std::move(path)) {
    setWindowTitle(QStringLiteral("Service History"));
    setObjectName(QStringLiteral("ServiceHistoryDlg"));

    m_unit = new QLineEdit;
    m_unit->setObjectName(QStringLiteral("UnitFilter"));
    m_unit->setPlaceholderText(QStringLiteral("any unit"));
    m_unit->setClearButtonEnabled(true);
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("TextFilter"));
    m_text->setPlaceholderText(QStringLiteral("file, port, result, ..."));
    m_text->setClearButtonEnabled(true);
    auto* filters = new QHBoxLayout;
    auto* unitLabel = new QLabel(QStringLiteral("&Unit serial number:"));
    unitLabel->setBuddy(m_unit);
    auto* textLabel = new QLabel(QStringLiteral("&Text:"));
    textLabel->setBuddy(m_text);
    filters->addWidget(unitLabel);
    filters->addWidget(m_unit);
    filters->addWidget(textLabel);
    filters->addWidget(m_text, 1);

    m_model = new CServiceHistoryModel(this);
    m_export = new CHistoryExport;
    m_export->setParent(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("HistoryTable"));
    m_table->setAccessibleName(QStringLiteral("Service records"));
    m_table->setModel(m_model);
    // ShowSelected() depends on these two modes: selectedRows() lists a row when all its columns
    // are selected, and with single selection its first entry is the whole answer.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    // Every row is one line high: a million rows are never measured.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);

    m_details = new QPlainTextEdit;
    m_details->setObjectName(QStringLiteral("RecordText"));
    m_details->setAccessibleName(QStringLiteral("Selected record"));
    m_details->setReadOnly(true);
    m_details->setFont(CreateLogFont());

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_table);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    m_count = new QLabel;
    m_count->setObjectName(QStringLiteral("CountLine"));
    m_count->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("Notice"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // Buttons in the action role leave the dialog open; Close has the reject role and ends it
    // through rejected().
    QPushButton* reload = buttons->addButton(QStringLiteral("&Refresh"), QDialogButtonBox::ActionRole);
    QPushButton* exportCsv = buttons->addButton(QStringLiteral("&Export CSV..."), QDialogButtonBox::ActionRole);
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
    m_exportButton = exportCsv;
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(reload, &QPushButton::clicked, this, &CServiceHistoryDlg::Reload);
    connect(exportCsv, &QPushButton::clicked, this, &CServiceHistoryDlg::AskExport);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(m_count);
    layout->addWidget(m_notice);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    // Runs at each change of the text. SetFilter() stops the scan for the former text before
    // starting the next, so fast typing does not pile up workers.
    connect(m_unit, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    connect(m_text, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    // This selection model came with setModel(); setting another model later would bring a new one
    // without this connection.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CServiceHistoryDlg::ShowSelected);
    connect(m_model, &CServiceHistoryModel::Progress, this, &CServiceHistoryDlg::ShowProgress);
    resize(900, 560);
    Reload();
}

QString CServiceHistoryDlg::Notice() const { return m_notice->text(); }
QString CServiceHistoryDlg::CountLine() const { return m_count->text(); }
QString CServiceHistoryDlg::Status() const { return m_status->text(); }

bool CServiceHistoryDlg::IsBusy() const { return m_model->IsBusy() || m_export->IsRunning(); }

void CServiceHistoryDlg::Reload() {
    // The columns are fitted again to the rows of the new reading.
    m_sized = false;
    m_model->Open(m_path);
}

// Blanks around the text do not count, so a box holding only spaces filters nothing. The filter's
// since field has no box here and stays as constructed.
void CServiceHistoryDlg::ApplyFilter() {
    CServiceHistoryFilter filter;
    filter.unit = FromQt(m_unit->text().trimmed());
    filter.text = FromQt(m_text->text().trimmed());
    m_model->SetFilter(filter);
}

// Takes everything from the model's present state and nothing from the signal, so it can run any
// number of times. Damaged and torn lines are reported when the index scan ends, because the model
// takes over those notes with the last batch; an error from opening the file shows at once.
void CServiceHistoryDlg::ShowProgress() {
    const CHistoryScanEnd& found = m_model->Notes();
    QStringList notes;
    if (!found.error.empty()) notes << ToQt(found.error);
    if (found.tornLastLine)
        notes << QStringLiteral("The last record was cut short (a program stopped while writing it) and is not shown.");
    if (found.damagedLines > 0) notes << QStringLiteral("%1 damaged lines are not shown.").arg(found.damagedLines);
    m_notice->setText(notes.join(QStringLiteral(" ")));
    m_notice->setVisible(!notes.isEmpty());

    const QString file = ToQt(m_path);
    const std::size_t total = m_model->RecordCount();
    const auto shown = static_cast<std::size_t>(m_model->rowCount());
    // The path goes in by the two-argument arg(), which fills both places in one pass, so a "%1"
    // within the path stays as it is. With 12 matches among 40 records this reads "12 of 40
    // records in" and the path.
    QString count = m_model->IsFiltered() ? QStringLiteral("%1 of %2 in %3").arg(shown).arg(Records(total), file)
                                          : QStringLiteral("%1 in %2").arg(Records(total), file);
    if (IsBusy()) count += QStringLiteral(" (reading...)");
    m_count->setText(count);

    // The columns fit the rows of a first page (the newest row comes alone, before the others).
    if (!m_sized && shown > 0 && (shown >= 100 || !IsBusy())) {
        // A file of 40 records is fitted when its reading ends, a long one as soon as 100 rows are
        // there. The flag keeps later batches from undoing widths the user has set.
        m_sized = true;
        m_table->resizeColumnsToContents();
    }
    // A model reset drops the selection, so the newest row is picked again when rows return; this
    // reaches ShowSelected() through selectionChanged.
    if (shown > 0 && !m_table->selectionModel()->hasSelection()) m_table->selectRow(0);
    // Resetting a selection model emits no selectionChanged, so without this call the pane would
    // keep the text of a record no longer listed.
    if (shown == 0) ShowSelected();
}

void CServiceHistoryDlg::ShowSelected() {
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    // The record is read from the file anew, so it can come back empty even for a listed row; the
    // pane is then cleared as if nothing were selected.
    const QJsonObject record = rows.isEmpty() ? QJsonObject() : m_model->Record(rows.front().row());
    if (record.isEmpty()) {
        m_details->clear();
        return;
    }
    m_details->setPlainText(ToQt(RecordFieldsText(record)));
}

bool CServiceHistoryDlg::ExportCsv(const QString& file) {
    if (m_export->IsRunning()) return false;  // the button is off meanwhile
    // The count and the absolute path are fixed now and captured by the callback. If 12 rows are
    // exported and the filter is then cleared to show 40, the final line still says 12 records.
    const int rows = m_model->rowCount();
    const QString target = QFileInfo(file).absoluteFilePath();
    std::string error;
    const bool started = m_export->Start(
        FromQt(file), m_model->ShownRows(),
        [this, rows, file, target](const std::string& failure) {
            // Comes first so that the button works again after success and failure alike. The
            // status label is already visible from the start of the export, so success needs just
            // the new text.
            m_exportButton->setEnabled(true);
            if (failure.empty()) {
                m_status->setText(
                    QStringLiteral("%1 written to %2").arg(Records(static_cast<std::size_t>(rows)), target));
            } else {
                ExportFailed(file, ToQt(failure));
            }
        },
        error);
    // A refused start leaves the button enabled, as it is turned off further down, once the export
    // is under way.
    if (!started) {
        ExportFailed(file, ToQt(error));
        return false;
    }
    m_exportButton->setEnabled(false);
    m_status->setText(QStringLiteral("Writing %1 to %2...").arg(Records(static_cast<std::size_t>(rows)), target));
    m_status->show();
    return true;
}

// Serves both ways an export can fail: refused at the start, or broken off while writing.
void CServiceHistoryDlg::ExportFailed(const QString& file, const QString& why) {
    m_status->hide();  // an earlier export's line must not read as this one's
    MessageBox(0, FromQt(QStringLiteral("The service history could not be written to \"%1\": %2").arg(file, why)),
               FromQt(windowTitle()), MB_OK | MB_ICONWARNING);
}

void CServiceHistoryDlg::AskExport() {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Service History"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/service-history.csv"),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    // A cancelled dialog gives an empty name. The result of ExportCsv() can be ignored, since it
    // tells the user about failures itself.
    if (!file.isEmpty()) ExportCsv(file);
}
