/*
 * Turns one column of a record into text in two steps: the raw text is picked by column, then
 * passed through PrintableName. The tooltip starts from the finished cell text, so both show the
 * same words.
 */
#include "app/ServiceHistoryTable.h"

#include "app/ServiceHistoryFile.h"
#include "text/Utf8.h"

namespace {

std::string RawCellText(const QJsonObject& record, HistoryColumn column) {
    switch (column) {
        case HistoryColumn::Time:
            return record.value(QLatin1String("time")).toString().toStdString();
        case HistoryColumn::Unit:
            return RecordUnitText(record);
        case HistoryColumn::Job:
            return RecordJobText(record);
        case HistoryColumn::File:
            return RecordFileText(record);
        case HistoryColumn::Result:
            return RecordResultText(record);
    }
    // Reached only by a value outside the enumerators, such as 5 cast to HistoryColumn; the cell
    // is empty.
    return {};
}

}  // namespace

std::string HistoryCellText(const QJsonObject& record, HistoryColumn column) {
    return PrintableName(RawCellText(record, column));
}

std::string HistoryCellToolTip(const QJsonObject& record, HistoryColumn column) {
    const QString text = QString::fromStdString(HistoryCellText(record, column));
    return "<p style=\"white-space:pre\">" + text.toHtmlEscaped().toStdString() + "</p>";
}
