#pragma once
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QWidget>
#include <string>
#include <vector>

// What a keyboard or screen-reader user meets in a window: the widgets that take the focus, and
// the views (a picture or a log reached by pointing). The parts of another control (the line
// edit of a spin or combo box, the bars and headers of a view) speak through that control. A
// label, even one whose text can be selected, is read out by its own text.
inline bool IsInteractive(const QWidget* w) {
    if (qobject_cast<const QLabel*>(w)) return false;
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractSpinBox*>(p) || qobject_cast<const QComboBox*>(p)) return false;
        if (qobject_cast<const QAbstractScrollArea*>(p) && !qobject_cast<const QScrollArea*>(p)) return false;
    }
    if (qobject_cast<const QAbstractScrollArea*>(w)) return true;
    return w->focusPolicy() != Qt::NoFocus && w->focusProxy() == nullptr;
}

// The label whose buddy the widget is, anywhere in its window; null when none.
inline QLabel* BuddyLabelOf(const QWidget* w) {
    for (QLabel* label : w->window()->findChildren<QLabel*>())
        if (label->buddy() == w && !label->text().isEmpty()) return label;
    return nullptr;
}

// What a screen reader says for the widget: its accessible name, a button's own text, or its
// buddy label's text; empty when it is nameless.
inline QString SpokenName(const QWidget* w) {
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    // On Linux a combo box speaks its current text as its name, whatever its label.
    if (qobject_cast<const QComboBox*>(w)) return {};
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button != nullptr && !button->text().isEmpty())
        return button->text();
    if (const QLabel* label = BuddyLabelOf(w)) return label->text();
    return {};
}

// "QLineEdit under Options (row 3)": enough to find a nameless widget.
inline std::string Describe(const QWidget* w) {
    std::string text = w->metaObject()->className();
    if (!w->objectName().isEmpty()) text += " '" + w->objectName().toStdString() + "'";
    if (!w->toolTip().isEmpty()) text += " (tip: " + w->toolTip().toStdString() + ")";
    return text + " in " + w->window()->metaObject()->className();
}

// The interactive widgets under root that nothing names.
inline std::vector<std::string> NamelessWidgets(const QWidget* root) {
    std::vector<std::string> nameless;
    for (const QWidget* w : root->findChildren<QWidget*>())
        if (IsInteractive(w) && SpokenName(w).isEmpty()) nameless.push_back(Describe(w));
    return nameless;
}
