#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "support/ScriptedFileDialogs.h"
#include "ui/FileDialogs.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

namespace {

void Select(QTextEdit& view, int from, int to) {
    // textCursor returns a copy, so nothing changes in the view until setTextCursor. The first
    // setPosition drops any old selection and sets the anchor; the second moves only the free end.
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

// The menu's actions without separators, in order.
QList<QAction*> Items(QMenu* menu) {
    // Callers pick commands by their place in this list: 0 Undo, 1 Cut, 2 Copy, 3 Paste, 4 Delete,
    // 5 Select All.
    QList<QAction*> items;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) items.push_back(a);
    return items;
}

// One state of the view and the clipboard, with the enabled flags it should give.
struct GreyCase {
    const char* name;
    bool readOnly;
    bool select;     // a selection exists
    bool edited;     // the user typed something (so Undo has a step)
    bool clipboard;  // the clipboard holds text
    // Undo, Cut, Copy, Paste, Delete, Select All
    bool enabled[6];
};

class ContextMenuGreying : public ::testing::TestWithParam<GreyCase> {};

TEST_P(ContextMenuGreying, FollowsWhatTheViewCanDo) {
    const GreyCase& c = GetParam();
    // The whole application shares the clipboard, so each case sets it instead of taking over what
    // an earlier test left there.
    QApplication::clipboard()->setText(c.clipboard ? QStringLiteral("pasted") : QString());
    if (!c.clipboard) QApplication::clipboard()->clear();
    CRichEditCtrlContext view;
    view.setPlainText(QStringLiteral("first line"));
    // Typing comes after setPlainText, which clears the undo history, and before setReadOnly,
    // because a read-only view takes no typed text.
    if (c.edited) {
        view.moveCursor(QTextCursor::End);
        QTest::keyClicks(&view, QStringLiteral(" typed"));
    }
    view.setReadOnly(c.readOnly);
    // Done after the typing, which would have replaced the selection or dropped it. Positions 0 to
    // 5 cover "first".
    if (c.select) {
        Select(view, 0, 5);
    }
    std::unique_ptr<QMenu> menu(view.CreateContextMenu());
    // Six commands and two separators: Undo, separator, Cut, Copy, Paste, Delete, separator,
    // Select All. That puts the separators at 1 and 6.
    ASSERT_EQ(menu->actions().size(), 8);
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_TRUE(menu->actions()[6]->isSeparator());
    const QList<QAction*> items = Items(menu.get());
    ASSERT_EQ(items.size(), 6);
    // Qt shows the part after the tab in the shortcut column, and the & marks the letter that
    // picks the entry.
    const QStringList texts = {"&Undo\tCtrl+Z",  "Cu&t\tCtrl+X", "&Copy\tCtrl+C",
                               "&Paste\tCtrl+V", "&Delete\tDel", "Select &All\tCtrl+A"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(items[i]->text(), texts[i]);
        EXPECT_EQ(items[i]->isEnabled(), c.enabled[i]) << c.name << ": " << texts[i].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContextMenuGreying,
    ::testing::Values(
        //                           ro     sel    edit   clip    Undo   Cut    Copy   Paste  Del    All
        GreyCase{.name = "fresh log",
                 .readOnly = true,
                 .select = false,
                 .edited = false,
                 .clipboard = false,
                 .enabled = {false, false, false, false, false, true}},
        GreyCase{.name = "read-only selection",
                 .readOnly = true,
                 .select = true,
                 .edited = true,
                 .clipboard = true,
                 .enabled = {false, false, true, false, false, true}},
        GreyCase{.name = "editable, nothing selected",
                 .readOnly = false,
                 .select = false,
                 .edited = false,
                 .clipboard = true,
                 .enabled = {false, false, false, true, false, true}},
        GreyCase{.name = "editable selection",
                 .readOnly = false,
                 .select = true,
                 .edited = false,
                 .clipboard = false,
                 .enabled = {false, true, true, false, true, true}},
        GreyCase{.name = "editable after typing",
                 .readOnly = false,
                 .select = false,
                 .edited = true,
                 .clipboard = true,
                 .enabled = {true, false, false, true, false, true}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Each step starts from the result of the one before, so their order matters: Delete takes the six
// characters "alpha " away, Undo brings them back, Copy fills the clipboard, and Paste restores
// from it what Cut removed.
TEST(ContextMenu, CommandsActOnTheView) {
    CRichEditCtrlContext view;
    view.setPlainText(QStringLiteral("alpha beta"));
    Select(view, 0, 6);

    std::unique_ptr<QMenu> menu(view.CreateContextMenu());
    Items(menu.get())[4]->trigger();  // Delete
    EXPECT_EQ(view.toPlainText(), QStringLiteral("beta"));
    // Compared with the deleted text and not with an empty string, because the clipboard may still
    // hold something from an earlier test.
    EXPECT_TRUE(QApplication::clipboard()->text() != QStringLiteral("alpha ")) << "Delete must not copy";

    menu.reset(view.CreateContextMenu());
    Items(menu.get())[0]->trigger();  // Undo
    EXPECT_EQ(view.toPlainText(), QStringLiteral("alpha beta"));

    menu.reset(view.CreateContextMenu());
    Items(menu.get())[5]->trigger();  // Select All
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("alpha beta"));

    menu.reset(view.CreateContextMenu());
    Items(menu.get())[2]->trigger();  // Copy
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha beta"));

    menu.reset(view.CreateContextMenu());
    Items(menu.get())[1]->trigger();  // Cut
    EXPECT_EQ(view.toPlainText(), QString());

    menu.reset(view.CreateContextMenu());
    Items(menu.get())[3]->trigger();  // Paste
    EXPECT_EQ(view.toPlainText(), QStringLiteral("alpha beta"));
}

TEST(ContextMenu, RightClickPopsUpTheProgramsMenu) {
    CRichEditCtrlContext view;
    view.setReadOnly(true);
    view.setPlainText(QStringLiteral("log"));
    view.resize(300, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), view.mapToGlobal(QPoint(10, 10)));
    // The viewport is where a scroll area receives its mouse and menu events. sendEvent returns
    // only after the handler has, so the menu must still be open then for the wait below to find
    // it.
    QApplication::sendEvent(view.viewport(), &event);
    QMenu* shown = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return shown != nullptr;
    }));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(Items(shown).size(), 6);
    EXPECT_EQ(Items(shown)[0]->text(), QStringLiteral("&Undo\tCtrl+Z"));
    EXPECT_FALSE(Items(shown)[1]->isEnabled()) << "Cut greyed in a read-only view";
    shown->close();
}

// A view with enough lines to scroll, shown so that it has a real scroll range.
std::unique_ptr<CRichEditCtrlContext> ScrollingLog() {
    auto view = std::make_unique<CRichEditCtrlContext>();
    view->setReadOnly(true);
    view->resize(300, 120);
    view->show();
    // Sixty lines are far more than 120 pixels can show. They are added after the view is shown,
    // so it has to follow the end from the moment the text outgrows it.
    for (int i = 0; i < 60; ++i) view->AppendLine(QStringLiteral("line %1").arg(i));
    return view;
}

TEST(LogLines, FollowTheEndOnlyWhenTheViewWasAtTheBottom) {
    auto view = ScrollingLog();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "a view at the bottom follows new lines";

    // A third of the range is well away from the bottom, so any following of new lines would show
    // as a changed value.
    bar->setValue(bar->maximum() / 3);
    const int readingAt = bar->value();
    const int oldMaximum = bar->maximum();
    for (int i = 0; i < 10; ++i) view->AppendLine(QStringLiteral("more %1").arg(i));
    // Shows that the new lines really extended the range; without that, an unmoved value would
    // prove nothing.
    EXPECT_GT(bar->maximum(), oldMaximum);
    EXPECT_EQ(bar->value(), readingAt) << "a user who scrolled up stays where he reads";

    bar->setValue(bar->maximum());
    view->AppendLine(QStringLiteral("last"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(LogLines, ArePlainTextOnePerLineAndNotUndoable) {
    CRichEditCtrlContext view;
    view.AppendLine(QStringLiteral("first"));
    view.AppendLine(QStringLiteral("<b>not bold</b> & more"));
    view.AppendLine(QStringLiteral("two\r\nparts"));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("first\n<b>not bold</b> & more\ntwo\nparts"));
    // Three calls give four blocks: the CR LF inside the third text counts as one break and splits
    // it in two.
    EXPECT_EQ(view.document()->blockCount(), 4);
    EXPECT_FALSE(view.document()->isUndoAvailable()) << "Undo would take log lines away";
}

TEST(LogLines, KeepTheUsersSelection) {
    CRichEditCtrlContext view;
    view.AppendLine(QStringLiteral("alpha"));
    // The selection belongs to the view's own cursor, so appending must leave that cursor as it is
    // or put it back.
    Select(view, 0, 3);
    view.AppendLine(QStringLiteral("beta"));
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("alp"));
}

TEST(LogText, AppendsInItsFormatWithoutALineBreak) {
    CRichEditCtrlContext view;
    QTextCharFormat green;
    green.setForeground(QColor(0, 153, 0));
    QTextCharFormat black;
    black.setForeground(QColor(0, 0, 0));
    view.AppendText(QStringLiteral("IF;"), green);
    // A line break sent on its own still starts a new line for the text of the next call.
    view.AppendText(QStringLiteral("\r\n"), green);
    view.AppendText(QStringLiteral("IF00014250000;"), black);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("IF;\nIF00014250000;"));
    QTextCursor at(view.document());
    // charFormat describes the character before the position, so 1 reads the first letter of the
    // green text.
    at.setPosition(1);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(0, 153, 0));
    at.movePosition(QTextCursor::End);
    EXPECT_EQ(at.charFormat().foreground().color(), QColor(0, 0, 0));
    view.AppendLine(QStringLiteral("plain"));
    at.movePosition(QTextCursor::End);
    // The property itself is tested, because an explicit black would give the same colour as no
    // colour at all.
    EXPECT_FALSE(at.charFormat().hasProperty(QTextFormat::ForegroundBrush))
        << "a log line does not inherit the last colour";
}

}  // namespace

// A log at its size limit removed its first line for every new one, and each removal laid out
// the whole document again (28 ms a line in the Firmware page's log): it now trims in steps.
TEST(LogLimit, TrimsWholeOldestLinesInLargeStepsAndKeepsTheNewest) {
    CRichEditCtrlContext view;
    view.SetCharacterLimit(1000);
    int removals = 0;
    QObject::connect(view.document(), &QTextDocument::contentsChange, [&](int, int removed, int) {
        if (removed > 0) ++removals;
    });
    for (int i = 0; i < 400; ++i)
        view.AppendLine(QStringLiteral("line %1 ").arg(i, 4, 10, QLatin1Char('0')) + "xxxxxxxxxx");
    EXPECT_LE(view.document()->characterCount(), 1000);
    // 400 lines of 21 characters: 8400 in all, 7400 over the limit; a step frees a quarter.
    EXPECT_GE(removals, 1);
    EXPECT_LE(removals, 7400 / 250 + 1);
    const QStringList lines = view.toPlainText().split('\n');
    EXPECT_EQ(lines.back(), QStringLiteral("line 0399 xxxxxxxxxx"));
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("line "))) << "lines go whole";
    EXPECT_EQ(lines.front().size(), lines.back().size());
    EXPECT_FALSE(view.document()->isUndoAvailable());
}

// The Command Tester's answers have no line breaks: with only whole lines to cut, a unit that
// reports on its own grew the log for as long as it ran.
TEST(LogLimit, TextWithoutLineBreaksLosesItsOldestCharacters) {
    CRichEditCtrlContext view;
    view.SetCharacterLimit(1000);
    for (int i = 0; i < 400; ++i) view.AppendText(QStringLiteral("IF%1;").arg(i, 4, 10, QLatin1Char('0')), {});
    EXPECT_LE(view.document()->characterCount(), 1000);
    EXPECT_GE(view.document()->characterCount(), 700);
    EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("IF0399;")));
}

TEST(ContextMenu, SaveLogIsOfferedForLogsAndWritesTheViewsText) {
    CRichEditCtrlContext view;
    view.setReadOnly(true);
    std::unique_ptr<QMenu> menu(view.CreateContextMenu());
    EXPECT_EQ(Items(menu.get()).size(), 6) << "documents have no Save Log";

    CScriptedFileDialogs files;
    view.EnableSaveLog("J3 Activity Log", &files);
    view.AppendLine(QStringLiteral("first"));
    view.AppendLine(QStringLiteral("second"));
    const QTemporaryDir folder;
    const std::string path = FromQt(folder.filePath(QStringLiteral("log.txt")));
    files.Choose(path);
    menu.reset(view.CreateContextMenu());
    ASSERT_EQ(Items(menu.get()).size(), 7);
    EXPECT_EQ(Items(menu.get())[6]->text(), QStringLiteral("Save &Log..."));
    Items(menu.get())[6]->trigger();
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].fileName.substr(files.requests[0].fileName.rfind('/') + 1), "J3 Activity Log.txt");
    QFile saved(ToQt(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("first\nsecond\n"));
}

// Lines added while a log's page was hidden left it scrolled where it was when shown again,
// above the newest line.
TEST(LogLines, ALogShownAgainShowsItsNewestLine) {
    // A page's log fills before the page is first shown (the Firmware page's while the Port
    // page is the one shown), and again while it is hidden.
    auto view = std::make_unique<CRichEditCtrlContext>();
    view->setReadOnly(true);
    view->resize(300, 120);
    for (int i = 0; i < 200; ++i) view->AppendLine(QStringLiteral("before the first showing %1").arg(i));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QScrollBar* bar = view->verticalScrollBar();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << bar->value() << " of " << bar->maximum();

    // A user who scrolled up before it was hidden keeps his place.
    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    view->hide();
    view->AppendLine(QStringLiteral("one more"));
    view->show();
    QTest::qWait(20);
    EXPECT_EQ(bar->value(), reading);
}
