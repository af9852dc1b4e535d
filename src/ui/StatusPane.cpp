/*
 * Keeps the status text as given and works out the visible text from it again on each new text and
 * each resize, so widening the pane brings back what a narrower width had cut off.
 */
#include "ui/StatusPane.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QResizeEvent>

CStatusPane::CStatusPane(QWidget* parent) : QLabel(parent) {
    // Long status lines must neither widen the window nor wrap and grow the bar.
    setMinimumWidth(1);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setTextFormat(Qt::PlainText);
}

QString CStatusPane::OneLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|\\n|\\r"));
    return QString(text).replace(breaks, QStringLiteral(" ")).trimmed();
}

void CStatusPane::SetStatusText(const QString& text) {
    m_text = text;
    ShowElided();
}

void CStatusPane::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowElided();
}

void CStatusPane::ShowElided() {
    const QString line = OneLine(m_text);
    const int room = contentsRect().width();
    const QString shown = room > 0 ? fontMetrics().elidedText(line, Qt::ElideRight, room) : line;
    setText(shown);
    // The comparison is with the text as given, so a short "a\nb", shown as "a b", gets a tooltip
    // too.
    setToolTip(shown != m_text ? m_text : QString());
}
