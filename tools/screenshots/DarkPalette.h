/*
 * Swaps the running application's style and palette for dark ones in the constructor and puts the
 * old ones back in the destructor. Both calls act on the whole application, so a QApplication must
 * exist for the object's entire life. Nested scopes undo cleanly, since each restores what it
 * found.
 */
#pragma once
#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

// While it lives, the program looks as under a dark desktop theme: the Fusion style with a dark
// palette. Texts drawn in a fixed colour instead of the palette's show up in these pictures.
class CDarkPaletteScope {
public:
    CDarkPaletteScope() : m_style(QApplication::style()->name()), m_palette(QApplication::palette()) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        const QColor window(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), text(0xe8, 0xe8, 0xe8);
        dark.setColor(QPalette::Window, window);
        dark.setColor(QPalette::WindowText, text);
        dark.setColor(QPalette::Base, base);
        dark.setColor(QPalette::AlternateBase, window);
        dark.setColor(QPalette::ToolTipBase, base);
        dark.setColor(QPalette::ToolTipText, text);
        dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
        dark.setColor(QPalette::Text, text);
        dark.setColor(QPalette::Button, window);
        dark.setColor(QPalette::ButtonText, text);
        dark.setColor(QPalette::BrightText, Qt::red);
        dark.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
        dark.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        dark.setColor(QPalette::HighlightedText, Qt::black);
        // Setting a role without a group fills all colour groups, so the disabled greys must come
        // after the lines above, or disabled text would keep the bright 0xe8.
        const QColor disabled(0x80, 0x80, 0x80);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            dark.setColor(QPalette::Disabled, role, disabled);
        QApplication::setPalette(dark);
    }
    ~CDarkPaletteScope() {
        // setStyle deletes the style it replaces, so the old one is made anew from its name.
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setPalette(m_palette);
    }
    CDarkPaletteScope(const CDarkPaletteScope&) = delete;
    CDarkPaletteScope& operator=(const CDarkPaletteScope&) = delete;

private:
    QString m_style;
    QPalette m_palette;
};
