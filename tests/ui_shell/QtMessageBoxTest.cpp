#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/Window.h"
#include "ui/QtMessageBox.h"

namespace {

// What the box looked like when it came up.
struct SeenBox {
    // Copied while the box is up, because the checks run only after Show has returned.
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
    QWidget* parent = nullptr;
};

// Shows a box and, once it is up, records it and presses `press` (a null press: Escape).
int ShowAndAnswer(HWND owner, UINT style, QMessageBox::StandardButton press, SeenBox& seen) {
    QTimer poll;
    poll.setInterval(5);
    // Capturing the locals by reference works because Show returns before they go out of scope.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A tick may come before the box is visible; the timer then simply tries again 5 ms later.
        if (box == nullptr || !box->isVisible()) return;
        // Stopped before answering, so that no later tick can answer a second time.
        poll.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = box->standardButtons();
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.escapeButton = box->standardButton(box->escapeButton());
        seen.parent = box->parentWidget();
        // reject() closes the box without a click, so Show has no pressed button to take its
        // answer from.
        if (press == QMessageBox::NoButton)
            box->reject();
        else
            box->button(press)->click();
    });
    // Has to come before Show, which blocks this function until the handler has answered.
    poll.start();
    CQtMessageBox boxes;
    return boxes.Show(owner, "Serial Port is closed", "J3 Status", style);
}

struct StyleCase {
    UINT style;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton press;
    int answer;
};

class QtMessageBoxStyles : public ::testing::TestWithParam<StyleCase> {};

TEST_P(QtMessageBoxStyles, ShowIconButtonsAndDefaultAndReturnTheAnswer) {
    const StyleCase& c = GetParam();
    SeenBox seen;
    EXPECT_EQ(ShowAndAnswer(0, c.style, c.press, seen), c.answer);
    EXPECT_EQ(seen.title, "J3 Status");
    EXPECT_EQ(seen.text, "Serial Port is closed");
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
}

using B = QMessageBox;
INSTANTIATE_TEST_SUITE_P(
    Styles, QtMessageBoxStyles,
    ::testing::Values(
        StyleCase{MB_ICONERROR, B::Critical, B::Ok, B::Ok, B::Ok, IDOK},
        StyleCase{MB_ICONINFORMATION, B::Information, B::Ok, B::Ok, B::Ok, IDOK},
        StyleCase{MB_ICONEXCLAMATION, B::Warning, B::Ok, B::Ok, B::Ok, IDOK},
        StyleCase{MB_ICONQUESTION | MB_YESNO, B::Question, B::Yes | B::No, B::Yes, B::Yes, IDYES},
        StyleCase{MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2, B::Warning, B::Yes | B::No, B::No, B::Yes, IDYES},
        StyleCase{MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2, B::Warning, B::Yes | B::No, B::No, B::No, IDNO},
        StyleCase{MB_OKCANCEL, B::NoIcon, B::Ok | B::Cancel, B::Ok, B::Cancel, IDCANCEL},
        StyleCase{MB_YESNOCANCEL | MB_ICONQUESTION, B::Question, B::Yes | B::No | B::Cancel, B::Yes, B::Cancel,
                  IDCANCEL}),
    // In parentheses: the macro would split the arrays' lists at their commas.
    ([](const auto& info) {
        const StyleCase& c = info.param;
        const char* icons[] = {"NoIcon", "Error", "Question", "Warning", "Information"};
        const char* buttons[] = {"Ok", "OkCancel", "AbortRetryIgnore", "YesNoCancel", "YesNo", "RetryCancel"};
        const char* answers[] = {"", "Ok", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
        return std::string(icons[std::min((c.style >> 4) & 0xFu, 4u)]) + buttons[std::min(c.style & 0xFu, 5u)] +
               ((c.style & MB_DEFBUTTON2) ? "Default2" : "") + "Answers" + answers[c.answer];
    }));

TEST(QtMessageBox, EscapeGivesTheSafeAnswer) {
    struct {
        UINT style;
        // Without a Cancel button, Escape counts as No; with OK alone, it counts as OK.
        int answer;
    } cases[] = {{MB_YESNO | MB_DEFBUTTON2, IDNO}, {MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}};
    for (const auto& c : cases) {
        SeenBox seen;
        // The style is printed on failure, as the loop gives no other hint of which case it was.
        EXPECT_EQ(ShowAndAnswer(0, c.style, QMessageBox::NoButton, seen), c.answer) << c.style;
    }
}

// A widget that is a window of the message layer, as pages and the main frame are.
class CWindowWidget final : public QWidget, public CWindow {
public:
    // The tests need only the handle and the widget, so messages are ignored.
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
};

TEST(QtMessageBox, IsOwnedByTheWidgetOfTheOwnerWindow) {
    CWindowWidget owner;
    owner.show();
    SeenBox seen;
    ShowAndAnswer(owner.GetHwnd(), MB_OK, QMessageBox::Ok, seen);
    EXPECT_EQ(seen.parent, &owner);
    // The lookup behind the parent is also checked directly; handle 0 belongs to no widget and
    // gives null.
    EXPECT_EQ(FindWidgetOfWindow(owner.GetHwnd()), &owner);
    EXPECT_EQ(FindWidgetOfWindow(0), nullptr);
}

// A signal that ends the program answers the question a job asked: the box open for that owner
// ends with the answer given; an owner with no box open changes nothing.
TEST(QtMessageBox, AnswerEndsTheOpenBoxOfItsOwnerWithThatAnswer) {
    CQtMessageBox boxes;
    constexpr HWND kJob = 7, kOther = 8;
    bool openAfterOtherOwner = false;
    int outer = 0;
    QTimer::singleShot(0, [&] {
        // A box of another owner over the job's, answered by its owner.
        QTimer::singleShot(0, [&] {
            boxes.Answer(kOther + 1, IDYES);
            openAfterOtherOwner = QApplication::activeModalWidget() != nullptr;
            boxes.Answer(kOther, IDNO);
        });
        EXPECT_EQ(boxes.Show(kOther, "other", "J3 Status", MB_YESNO), IDNO);
        boxes.Answer(kJob, IDYES);
    });
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ADD_FAILURE() << "a box stayed open";
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    guard.start(5000);
    outer = boxes.Show(kJob, "Do you want to cancel the MCU firmware load?", "Critical Operation in Progress",
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_EQ(outer, IDYES);
    EXPECT_TRUE(openAfterOtherOwner);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
