#pragma once
#include <QJsonObject>
#include <string>

// The columns of a table of service records, as j3cli history and the Service History window
// show them.
enum class HistoryColumn { Time, Unit, Job, File, Result };
constexpr int kHistoryColumnCount = 5;

// A cell's text. A record is written by whoever can write the file, so its fields are shown as
// text: control characters (an escape sequence, BEL) and bytes that are no UTF-8 are written as
// \xNN and never reach a terminal or a window as what they would do there.
std::string HistoryCellText(const QJsonObject& record, HistoryColumn column);
// The cell's text as its tooltip. Qt takes a tooltip that looks like markup ("<b>", "<img>") for
// rich text, so the text goes HTML-escaped into a paragraph that keeps its spaces and lines.
std::string HistoryCellToolTip(const QJsonObject& record, HistoryColumn column);
