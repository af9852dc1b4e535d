#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/LogFont.h"
#include "ui/WaitCursor.h"

namespace {

// Characters of very different shapes have one advance: what lines columns up, whatever
// fontconfig says about the family.
bool LooksEven(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('i'));
    for (char c : {'W', 'm', '.', '0', ' ', '|', '@'})
        if (metrics.horizontalAdvance(QLatin1Char(c)) != width) return false;
    return width > 0;
}

TEST(LogFont, IsTenPointAndEveryCharacterHasOneWidth) {
    const QFont font = CreateLogFont();
    EXPECT_EQ(font.pointSize(), 10);
    EXPECT_TRUE(LooksEven(font)) << font.family().toStdString();
    EXPECT_TRUE(HasOneCharacterWidth(font));
}

// A desktop whose "monospace" is a family with uneven characters (fontconfig maps it to Noto
// Sans Mono, which it does not mark as mono, on some): the log falls back to an even family.
TEST(LogFont, AFixedFontWithUnevenCharactersFallsBackToAnEvenFamily) {
    QFont uneven(QStringLiteral("DejaVu Sans"));
    uneven.setPointSize(10);
    ASSERT_EQ(QFontInfo(uneven).family(), QStringLiteral("DejaVu Sans"));
    ASSERT_FALSE(LooksEven(uneven));
    EXPECT_FALSE(HasOneCharacterWidth(uneven));

    const QFont font = ChooseLogFont(uneven);
    EXPECT_EQ(font.pointSize(), 10);
    EXPECT_TRUE(LooksEven(font)) << QFontInfo(font).family().toStdString();
    EXPECT_NE(QFontInfo(font).family(), QStringLiteral("DejaVu Sans"));
}

TEST(LogFont, AnEvenFixedFontIsKept) {
    const QFont font = ChooseLogFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(font.pointSize(), 10);
}

// A dialog like the loader and configuration dialogs: a text field, a log view and Cancel.
struct BusyDialog {
    // Stays the first member: the widgets below take it as their parent while they are built, and
    // it deletes them.
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QTextEdit* log = new QTextEdit(&window);
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), &window);
    QPushButton* other = new QPushButton(QStringLiteral("Other"), &window);
    BusyDialog() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(log);
        layout->addWidget(other);
        layout->addWidget(cancel);
    }
    // The cursor shape a widget shows (its own or the one it inherits).
    static Qt::CursorShape Shape(QWidget* w) { return w->cursor().shape(); }
};

TEST(WaitCursor, WaitEverywhereButCancelWhileBusy) {
    BusyDialog d;
    const Qt::CursorShape fieldBefore = BusyDialog::Shape(d.field);
    const Qt::CursorShape logBefore = BusyDialog::Shape(d.log->viewport());
    // The field must have a cursor of its own, which wins over the window's; otherwise the later
    // check would only show inheritance.
    ASSERT_EQ(fieldBefore, Qt::IBeamCursor);
    CWaitCursorE wait(&d.window, d.cancel);

    wait.BeginWait();
    EXPECT_EQ(BusyDialog::Shape(&d.window), Qt::WaitCursor);
    EXPECT_EQ(BusyDialog::Shape(d.other), Qt::WaitCursor);
    EXPECT_EQ(BusyDialog::Shape(d.field), Qt::WaitCursor) << "controls with their own cursor wait too";
    EXPECT_EQ(BusyDialog::Shape(d.log->viewport()), Qt::WaitCursor);
    EXPECT_EQ(BusyDialog::Shape(d.cancel), Qt::ArrowCursor) << "Cancel must look clickable";

    wait.EndWait();
    EXPECT_EQ(wait.WaitCount(), 0);
    EXPECT_EQ(BusyDialog::Shape(&d.window), Qt::ArrowCursor);
    EXPECT_EQ(BusyDialog::Shape(d.other), Qt::ArrowCursor);
    EXPECT_EQ(BusyDialog::Shape(d.field), fieldBefore);
    EXPECT_EQ(BusyDialog::Shape(d.log->viewport()), logBefore);
    // An arrow left set on Cancel would look the same as an inherited one, so the attribute is
    // tested instead of the shape.
    EXPECT_FALSE(d.cancel->testAttribute(Qt::WA_SetCursor));
}

// The count runs 0, 0, 1, 2, 1, 0, 1. If the first end left -1, the next begin would only reach 0.
TEST(WaitCursor, NestsAndIgnoresAnUnbalancedEnd) {
    BusyDialog d;
    // Declared after d and so destroyed before it: the wait left open at the end is undone while
    // the widgets still exist.
    CWaitCursorE wait(&d.window, d.cancel);
    wait.EndWait();  // nothing to end: no effect, no negative count
    EXPECT_EQ(wait.WaitCount(), 0);
    wait.BeginWait();
    wait.BeginWait();
    wait.EndWait();
    EXPECT_EQ(wait.WaitCount(), 1);
    EXPECT_EQ(BusyDialog::Shape(d.field), Qt::WaitCursor) << "still busy after the inner end";
    wait.EndWait();
    EXPECT_EQ(BusyDialog::Shape(d.field), Qt::IBeamCursor);
    wait.BeginWait();  // a second run works the same
    EXPECT_EQ(BusyDialog::Shape(d.field), Qt::WaitCursor);
}

TEST(WaitCursor, DestructionWhileBusyRestoresTheCursors) {
    BusyDialog d;
    {
        CWaitCursorE wait(&d.window, d.cancel);
        wait.BeginWait();
    }
    EXPECT_EQ(BusyDialog::Shape(d.field), Qt::IBeamCursor);
    EXPECT_EQ(BusyDialog::Shape(&d.window), Qt::ArrowCursor);
}

}  // namespace
