#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <QTest>

#include "ui/StatusPane.h"

namespace {

const QString kLong = QStringLiteral(
    "Firmware folder does not contain required J3 firmware files\r\nClick \"Copy new files from Ulvanter\"\r\nor "
    "navigate to a folder containing J3 firmware files");

// The three-line missing-files text made the status bar three lines high and pushed the pages
// up; a long line widened the window.
TEST(StatusPane, StaysOneLineHighAndElidesLongTextsWithTheWholeTextInTheTooltip) {
    QStatusBar bar;
    auto* pane = new CStatusPane;
    bar.addWidget(pane, 1);
    bar.resize(300, bar.sizeHint().height());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));

    pane->SetStatusText(QStringLiteral("Ready"));
    const int oneLine = bar.sizeHint().height();
    EXPECT_EQ(pane->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(pane->toolTip().isEmpty());

    pane->SetStatusText(kLong);
    EXPECT_EQ(pane->StatusText(), kLong) << "the whole text is kept";
    EXPECT_FALSE(pane->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(pane->text().endsWith(QChar(0x2026))) << pane->text().toStdString();
    EXPECT_LE(pane->fontMetrics().horizontalAdvance(pane->text()), pane->contentsRect().width());
    EXPECT_EQ(pane->toolTip(), kLong);
    EXPECT_EQ(bar.sizeHint().height(), oneLine);
    EXPECT_LT(bar.sizeHint().width(), 300 + 100) << "a long text does not widen the bar";

    // Wide enough again: the one-line form in full.
    bar.resize(4000, bar.height());
    QApplication::processEvents();
    EXPECT_EQ(pane->text(), CStatusPane::OneLine(kLong));
    EXPECT_EQ(CStatusPane::OneLine(QStringLiteral("a\r\nb\nc\rd")), QStringLiteral("a b c d"));
}

}  // namespace
