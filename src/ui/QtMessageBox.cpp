/*
 * Runs a modal message box from a style word and hands back the answer code of the button pressed.
 * The style is decoded through the same button table twice: when the box is built, and when code
 * run by the box's own event loop answers it. Both sides meet in m_open, whose entries point to
 * boxes on the stack of a Show call that has not returned yet.
 */
#include "ui/QtMessageBox.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "platform/Window.h"
#include "ui/QtText.h"

namespace {

constexpr UINT kButtonMask = 0x0F;
constexpr UINT kIconMask = 0xF0;
constexpr UINT kDefaultMask = 0xF00;

QMessageBox::Icon IconOf(UINT style) {
    switch (style & kIconMask) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

struct ButtonChoice {
    QMessageBox::StandardButton button;
    int answer;
};

// The order carries meaning: the first button is the fallback default, and the last one gives the
// answer for Escape and for a box that ends with no listed button clicked.
std::vector<ButtonChoice> ButtonsOf(UINT style) {
    switch (style & kButtonMask) {
        case MB_OKCANCEL:
            return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNOCANCEL:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        case MB_YESNO:
            return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        default:
            return {{QMessageBox::Ok, IDOK}};
    }
}

}  // namespace

QWidget* FindWidgetOfWindow(HWND hWnd) {
    if (hWnd == 0) return nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* window = dynamic_cast<CWindow*>(widget); window != nullptr && window->GetHwnd() == hWnd)
            return widget;
    }
    return nullptr;
}

int CQtMessageBox::Show(HWND owner, const std::string& text, const std::string& caption, UINT style) {
    QWidget* parent = FindWidgetOfWindow(owner);
    if (parent == nullptr) parent = QApplication::activeWindow();
    QMessageBox box(IconOf(style), ToQt(caption), ToQt(text), QMessageBox::NoButton, parent);
    const std::vector<ButtonChoice> choices = ButtonsOf(style);
    for (const ButtonChoice& c : choices) box.addButton(c.button);
    // Dividing turns the default field into a zero-based index: MB_YESNO with MB_DEFBUTTON2 gives
    // 1, the No button. An index past the end, as with MB_OK and MB_DEFBUTTON2, falls back to the
    // first button.
    const size_t defaultIndex = (style & kDefaultMask) / MB_DEFBUTTON2;
    box.setDefaultButton(choices[defaultIndex < choices.size() ? defaultIndex : 0].button);
    // Escape takes the last button: Cancel, No, or the only OK.
    box.setEscapeButton(box.button(choices.back().button));
    // A one-line text stays on one line; the box's own wrapping breaks even short lines.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        label != nullptr && text.size() <= 90 && text.find('\n') == std::string::npos)
        label->setWordWrap(false);
    // Entered before exec, because Answer looks the box up while exec runs events, and removed by
    // address before the box goes out of scope.
    m_open.push_back({owner, &box, style});
    box.exec();
    std::erase_if(m_open, [&](const OpenBox& open) { return open.box == &box; });
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const ButtonChoice& c : choices) {
        if (c.button == clicked) return c.answer;
    }
    return choices.back().answer;
}

void CQtMessageBox::Answer(HWND owner, int answer) {
    // Searches from the newest entry, so the innermost box of this owner is answered. The handle
    // compared is the one given to Show, not the parent widget chosen there.
    const auto open =
        std::find_if(m_open.rbegin(), m_open.rend(), [&](const OpenBox& box) { return box.owner == owner; });
    if (open == m_open.rend()) return;
    for (const ButtonChoice& c : ButtonsOf(open->style)) {
        if (c.answer != answer) continue;
        if (QAbstractButton* button = open->box->button(c.button)) {
            button->click();
            return;
        }
    }
    open->box->reject();
}
