#include "ui/ServiceHistoryDlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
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
#include "platform/MessageBox.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"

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
    filters->addWidget(new QLabel(QStringLiteral("Unit serial number:")));
    filters->addWidget(m_unit);
    filters->addWidget(new QLabel(QStringLiteral("Text:")));
    filters->addWidget(m_text, 1);

    m_table = new QTableWidget(0, 5);
    m_table->setObjectName(QStringLiteral("HistoryTable"));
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
    m_details->setReadOnly(true);
    m_details->setFont(CreateLogFont());

    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(m_table);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    m_notice = new QLabel;
    m_notice->setObjectName(QStringLiteral("Notice"));
    m_notice->setWordWrap(true);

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
    layout->addWidget(m_notice);
    layout->addWidget(buttons);

    connect(m_unit, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    connect(m_text, &QLineEdit::textChanged, this, &CServiceHistoryDlg::ApplyFilter);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CServiceHistoryDlg::ShowSelected);
    resize(900, 560);
    Reload();
}

QString CServiceHistoryDlg::Notice() const { return m_notice->text(); }

void CServiceHistoryDlg::Reload() {
    const CServiceHistoryContents contents = ReadServiceHistory(m_path);
    m_records = contents.records;
    QStringList notes;
    notes << QStringLiteral("%1 records in %2").arg(m_records.size()).arg(ToQt(m_path));
    if (!contents.error.empty()) notes << ToQt(contents.error);
    if (contents.tornLastLine)
        notes << QStringLiteral("The last record was cut short (a program stopped while writing it) and is not shown.");
    if (contents.damagedLines > 0)
        notes << QStringLiteral("%1 damaged lines are not shown.").arg(contents.damagedLines);
    m_notice->setText(notes.join(QStringLiteral(" ")));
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
    if (!m_shown.empty()) m_table->selectRow(0);
    ShowSelected();
}

void CServiceHistoryDlg::ShowSelected() {
    const int row = m_table->currentRow();
    if (row < 0 || row >= static_cast<int>(m_shown.size()) || m_table->selectedItems().isEmpty()) {
        m_details->clear();
        return;
    }
    m_details->setPlainText(
        QString::fromUtf8(QJsonDocument(m_shown[static_cast<size_t>(row)]).toJson(QJsonDocument::Indented)));
}

bool CServiceHistoryDlg::ExportCsv(const QString& file) {
    const std::string csv = ServiceHistoryCsv(m_shown);
    // Written whole beside the target and renamed over it: a failed export keeps the old file.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) &&
        out.write(csv.data(), static_cast<qint64>(csv.size())) == static_cast<qint64>(csv.size()) && out.commit())
        return true;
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
