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
#include <QSaveFile>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/ServiceHistoryFile.h"
#include "app/ServiceRecordFields.h"
#include "platform/MessageBox.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"

namespace {

QString Records(size_t count) {
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

}  // namespace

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

    m_table = new QTableWidget(0, 5);
    m_table->setObjectName(QStringLiteral("HistoryTable"));
    m_table->setAccessibleName(QStringLiteral("Service records"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Time (UTC)"), QStringLiteral("Unit"), QStringLiteral("Job"),
                                        QStringLiteral("File"), QStringLiteral("Result")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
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
    QPushButton* reload = buttons->addButton(QStringLiteral("&Refresh"), QDialogButtonBox::ActionRole);
    QPushButton* exportCsv = buttons->addButton(QStringLiteral("&Export CSV..."), QDialogButtonBox::ActionRole);
    exportCsv->setObjectName(QStringLiteral("ExportCsv"));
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

    connect(m_unit, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    connect(m_text, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CServiceHistoryDlg::ShowSelected);
    resize(900, 560);
    Reload();
}

QString CServiceHistoryDlg::Notice() const { return m_notice->text(); }
QString CServiceHistoryDlg::CountLine() const { return m_count->text(); }
QString CServiceHistoryDlg::Status() const { return m_status->text(); }

void CServiceHistoryDlg::Reload() {
    const CServiceHistoryContents contents = ReadServiceHistory(m_path);
    m_records = contents.records;
    QStringList notes;
    if (!contents.error.empty()) notes << ToQt(contents.error);
    if (contents.tornLastLine)
        notes << QStringLiteral("The last record was cut short (a program stopped while writing it) and is not shown.");
    if (contents.damagedLines > 0)
        notes << QStringLiteral("%1 damaged lines are not shown.").arg(contents.damagedLines);
    m_notice->setText(notes.join(QStringLiteral(" ")));
    m_notice->setVisible(!notes.isEmpty());
    ApplyFilter();
}

void CServiceHistoryDlg::ApplyFilter() {
    CServiceHistoryFilter filter;
    filter.unit = FromQt(m_unit->text().trimmed());
    filter.text = FromQt(m_text->text().trimmed());
    m_shown = FilterServiceHistory(m_records, filter);
    m_table->setRowCount(static_cast<int>(m_shown.size()));
    for (int row = 0; row < static_cast<int>(m_shown.size()); ++row) {
        const QJsonObject& r = m_shown[static_cast<size_t>(row)];
        const QString cells[] = {r.value(QLatin1String("time")).toString(), ToQt(RecordUnitText(r)),
                                 ToQt(RecordJobText(r)), ToQt(RecordFileText(r)), ToQt(RecordResultText(r))};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    const QString file = ToQt(m_path);
    m_count->setText(m_shown.size() == m_records.size()
                         ? QStringLiteral("%1 in %2").arg(Records(m_records.size()), file)
                         : QStringLiteral("%1 of %2 in %3").arg(m_shown.size()).arg(Records(m_records.size()), file));
    if (!m_shown.empty()) m_table->selectRow(0);
    ShowSelected();
}

void CServiceHistoryDlg::ShowSelected() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_shown.size()) || m_table->selectedItems().isEmpty()) {
        m_details->clear();
        return;
    }
    m_details->setPlainText(ToQt(RecordFieldsText(m_shown[static_cast<size_t>(row)])));
}

bool CServiceHistoryDlg::ExportCsv(const QString& file) {
    const std::string csv = ServiceHistoryCsv(m_shown);
    // Written whole beside the target and renamed over it: a failed export keeps the old file.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) &&
        out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) && out.commit()) {
        m_status->setText(
            QStringLiteral("%1 written to %2").arg(Records(m_shown.size()), QFileInfo(file).absoluteFilePath()));
        m_status->show();
        return true;
    }
    m_status->hide();  // an earlier export's line must not read as this one's
    MessageBox(
        0,
        FromQt(QStringLiteral("The service history could not be written to \"%1\": %2").arg(file, out.errorString())),
        FromQt(windowTitle()), MB_OK | MB_ICONWARNING);
    return false;
}

void CServiceHistoryDlg::AskExport() {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export Service History"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/service-history.csv"),
        QStringLiteral("CSV files (*.csv);;All files (*)"));
    if (!file.isEmpty()) ExportCsv(file);
}
