// Every page of the main window under a dark theme, the Command Tester with a chattering unit's
// lines among its answers.
#include <QLineEdit>
#include <QPushButton>

#include "DarkPalette.h"
#include "Shots.h"
#include "ui/CommandTesterPage.h"
#include "ui/MainFrame.h"
#include "ui/Page.h"
#include "ui/TabView.h"

J3_SHOTS(Dark) {
    const CDarkPaletteScope dark;
    CTabView& tabs = *shots.Frame().TabView();
    shots.ShowPage(CTabView::COMMAND_TESTER_PAGE);
    auto* tester = static_cast<CCommandTesterPage*>(tabs.Page(CTabView::COMMAND_TESTER_PAGE));
    // The unit's text terminal talks between the answers (once a second).
    for (const char* command : {"TT1;", "=;", "#RVM;", "#RVS;"}) {
        tester->Entry()->setText(QString::fromLatin1(command));  // sent at its semicolon
        shots.WaitFor([] { return false; }, 600);
    }
    // Paused while the status line comes in: held, and said so above the log.
    tester->PauseButton()->click();
    shots.WaitFor([] { return false; }, 2200);
    shots.Save(&shots.Frame(), QStringLiteral("CommandTesterPage-Paused-Dark"));
    tester->PauseButton()->click();
    for (int index = 0; index < CTabView::PAGE_COUNT; ++index) {
        if (!shots.ShowPage(index)) continue;
        shots.WaitForContact();
        QString name = tabs.Page(index)->Title();
        name.remove(QLatin1Char(' '));
        shots.Save(&shots.Frame(), QStringLiteral("MainWindow-") + name + QStringLiteral("-Dark"));
    }
}
