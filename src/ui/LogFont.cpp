#include "ui/LogFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>
#include <cmath>

namespace {

constexpr int kLogPointSize = 10;

QFont AtLogSize(QFont font) {
    font.setPointSize(kLogPointSize);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Families known to be even, tried before the rest of what is installed.
QStringList CandidateFamilies() {
    QStringList candidates;
    const QStringList installed = QFontDatabase::families();
    for (const char* known : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Noto Sans Mono", "Ubuntu Mono",
                              "Cascadia Mono", "Courier New", "FreeMono", "Nimbus Mono PS"}) {
        const QString family = QString::fromLatin1(known);
        if (installed.contains(family)) candidates << family;
    }
    for (const QString& family : installed)
        if (!candidates.contains(family) &&
            (QFontDatabase::isFixedPitch(family) || family.contains(QStringLiteral("Mono"), Qt::CaseInsensitive)))
            candidates << family;
    return candidates;
}

}  // namespace

bool HasOneCharacterWidth(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char(' '));
    if (width <= 0) return false;
    for (char c = '!'; c <= '~'; ++c)
        if (std::abs(metrics.horizontalAdvance(QLatin1Char(c)) - width) > 0.01) return false;
    return true;
}

QFont ChooseLogFont(const QFont& preferred) {
    const QFont first = AtLogSize(preferred);
    if (HasOneCharacterWidth(first)) return first;
    for (const QString& family : CandidateFamilies()) {
        QFont font = AtLogSize(QFont(family));
        // A family that is not there resolves to some other font: only take what was asked for.
        if (QFontInfo(font).family() == family && HasOneCharacterWidth(font)) return font;
    }
    return first;  // nothing even is installed: the best there is
}

QFont CreateLogFont() { return ChooseLogFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); }
