/*
 * Starts from the desktop's fixed font and adds hints that guide Qt if it must substitute another.
 */
#include "ui/LogFont.h"

#include <QFontDatabase>

QFont CreateLogFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}
