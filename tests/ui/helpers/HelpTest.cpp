#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QDialog>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>

#include "support/RecordingWindow.h"
#include "ui/Help.h"
#include "ui/QtText.h"

namespace {

QString ReadResource(const QString& path) {
    // A resource that cannot be opened gives an empty string, so the caller's contains check fails
    // and reports the page.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// Where a piece of text sits relative to the top of the browser's visible area, in pixels.
double OffsetInView(QTextBrowser* browser, const QString& text) {
    const QTextCursor found = browser->document()->find(text);
    // Text that is not found gives a value far below any real offset, so a lower bound check fails
    // instead of taking it for the top of the view.
    if (found.isNull()) return -1e9;
    // The rectangle is in document coordinates, so the scroll value is taken off: a block at 900
    // in a view scrolled to 880 gives 20.
    const QRectF rect = browser->document()->documentLayout()->blockBoundingRect(found.block());
    return rect.top() - browser->verticalScrollBar()->value();
}

class HelpWindowTest : public ::testing::Test {
protected:
    // Deleting null does nothing, so this also suits a test that leaves no help window. A window
    // left over would break the next test that expects none.
    void TearDown() override { delete CurrentHelpWindow(); }
};

TEST_F(HelpWindowTest, OpensAtTheTopicAndScrollsToItsAnchor) {
    CHelpWindow* help = ShowHelp(nullptr, "CommandTester.htm#MacroEditor");
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    QTextBrowser* browser = help->Browser();
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qrc:/help/CommandTester.htm#MacroEditor")));
    // The position is polled because scrolling need not be finished when ShowHelp returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->verticalScrollBar()->value() > 0; }))
        << "the macro editor section is below the first screen";
    const double offset = OffsetInView(browser, QStringLiteral("Editing macros"));
    // The heading may lie at most one pixel above the visible area and has to lie within its upper
    // half.
    EXPECT_GE(offset, -1.0);
    EXPECT_LT(offset, browser->viewport()->height() / 2.0) << "the section heading is at the top of the view";
    EXPECT_TRUE(help->windowTitle().contains(QStringLiteral("Command Tester")));

    // The same window serves the next request, which starts at the top of its page.
    EXPECT_EQ(ShowHelp(nullptr, "Firmware.htm"), help);
    EXPECT_EQ(browser->source(), QUrl(QStringLiteral("qrc:/help/Firmware.htm")));
    // The view was scrolled down for the anchor before, so reaching 0 shows that the old position
    // is not kept for the new page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser->verticalScrollBar()->value() == 0; }));
    EXPECT_FALSE(browser->document()->find(QStringLiteral("Send All New Firmware to J3")).isNull());
}

TEST_F(HelpWindowTest, NoTopicOpensTheContents) {
    CHelpWindow* help = ShowHelp(nullptr, "");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->Browser()->source(), QUrl(QStringLiteral("qrc:/help/Contents.htm")));
}

TEST_F(HelpWindowTest, MissingTopicGivesTheHelpErrorBox) {
    struct Case {
        const char* topic;
        // The part of the topic that the message has to contain. For "Nothing.htm#Anchor" the page
        // name is enough, while "#MacroEditor" has no page name and is expected whole.
        const char* named;
    };
    // Port.htm is an existing page, yet "../Port.htm" has to fail: a topic must not reach a page
    // by way of a parent folder.
    for (const Case& c : {Case{"Nothing.htm", "Nothing.htm"}, Case{"Nothing.htm#Anchor", "Nothing.htm"},
                          Case{"../Port.htm", "../Port.htm"}, Case{"#MacroEditor", "#MacroEditor"}}) {
        // Made anew for each case, so the count of one box belongs to this topic alone.
        CScriptedMessageBox boxes;
        CRecordingWindow owner;
        EXPECT_EQ(ShowHelp(nullptr, c.topic), nullptr) << c.topic;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.topic;
        EXPECT_EQ(boxes.shown[0].caption, "Help Error");
        // The mask keeps only the icon bits of the style, so the choice of buttons plays no part
        // in the comparison.
        EXPECT_EQ(boxes.shown[0].style & 0xF0, MB_ICONWARNING);
        EXPECT_NE(boxes.shown[0].text.find(c.named), std::string::npos) << boxes.shown[0].text;
        EXPECT_EQ(CurrentHelpWindow(), nullptr) << "no help window for a topic that is not there";
    }
}

TEST_F(HelpWindowTest, StaysUsableBesideAModalDialog) {
    // A window that is not a child of the modal dialog would get no input while it runs.
    QDialog editor;
    CHelpWindow* help = ShowHelp(&editor, "CommandTester.htm#MacroEditor");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), &editor);
    // Although it has a parent, the help window must stay a top-level window and not be embedded
    // in the dialog.
    EXPECT_TRUE(help->isWindow());
    QWidget frame;
    EXPECT_EQ(ShowHelp(&frame, "Port.htm"), help) << "one help window moves to the window that asks";
    EXPECT_EQ(help->parentWidget(), &frame);
}

TEST_F(HelpWindowTest, OutlivesTheDialogThatAskedForIt) {
    QWidget frame;
    frame.show();
    // On the heap, so that the dialog can be deleted while the frame lives on.
    auto* editor = new QDialog(&frame);
    editor->show();
    CHelpWindow* help = ShowHelp(editor, "CommandTester.htm#MacroEditor");
    ASSERT_NE(help, nullptr);
    ASSERT_EQ(help->parentWidget(), editor);
    // Qt deletes child widgets together with their parent, so the help window has to leave the
    // dialog before the delete below. Hiding the dialog is the moment at which it moves.
    editor->hide();
    EXPECT_EQ(help->parentWidget(), &frame) << "handed on to the window above the dialog";
    EXPECT_TRUE(help->isVisible());
    delete editor;
    EXPECT_EQ(CurrentHelpWindow(), help) << "still open after the dialog is gone";
    EXPECT_EQ(help->Browser()->source(), QUrl(QStringLiteral("qrc:/help/CommandTester.htm#MacroEditor")));
}

// Before, the help window opened wherever the platform put a new window: at 0,0, over nothing
// the user was looking at.
TEST_F(HelpWindowTest, OpensBesideTheWindowThatAsked) {
    QWidget frame;
    frame.setGeometry(200, 150, 300, 200);
    frame.show();
    CHelpWindow* help = ShowHelp(&frame, "Port.htm");
    ASSERT_NE(help, nullptr);
    const QRect screen = frame.screen()->availableGeometry();
    EXPECT_EQ(help->pos(), HelpWindowPosition(frame.frameGeometry(), help->size(), screen));
    EXPECT_NE(help->pos(), QPoint(0, 0));
    EXPECT_LE(help->width(), screen.width()) << "a help window wider than the screen is made to fit";
}

TEST(HelpWindowPlacement, BesideWhereThereIsRoomElseOverTheOwner) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize help(780, 620);
    struct Case {
        QRect owner;
        QPoint expect;
    } cases[] = {
        {QRect(50, 50, 400, 300), QPoint(458, 50)},     // room on the right
        {QRect(900, 100, 380, 300), QPoint(112, 100)},  // none on the right: on the left
        {QRect(0, 0, 1280, 1024), QPoint(40, 40)},      // none on either side: over it, offset
        {QRect(50, 700, 400, 300), QPoint(458, 404)},   // kept on the screen at the bottom
        {QRect(), QPoint(249, 201)},                    // no owner: centred
    };
    for (const Case& c : cases) EXPECT_EQ(HelpWindowPosition(c.owner, help, screen), c.expect) << c.owner.x();
}

TEST_F(HelpWindowTest, EscapeClosesIt) {
    QPointer<CHelpWindow> help = ShowHelp(nullptr, "Port.htm");
    ASSERT_TRUE(help);
    help->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    QTest::keyClick(help->Browser(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return help.isNull() || !help->isVisible(); }, 5000));
}

TEST(HelpTopics, EveryTopicOfTheProgramHasItsPage) {
    for (const char* topic : {"Port.htm", "Firmware.htm", "Configuration.htm", "CommandTester.htm",
                              "CommandTester.htm#MacroEditor", "Contents.htm", "Options.htm"}) {
        EXPECT_FALSE(HelpTopicUrl(topic).isEmpty()) << topic;
    }
    EXPECT_TRUE(
        ReadResource(QStringLiteral(":/help/CommandTester.htm")).contains(QStringLiteral("name=\"MacroEditor\"")));
}

TEST(HelpTopics, EveryLinkOfEveryPageLeadsToAPageAndAnchorThatExist) {
    const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
    int links = 0;
    QDirIterator pages(QStringLiteral(":/help"), {QStringLiteral("*.htm")});
    while (pages.hasNext()) {
        const QString page = pages.next();
        const QString text = ReadResource(page);
        EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << page.toStdString();
        for (auto m = href.globalMatch(text); m.hasNext();) {
            const QString target = m.next().captured(1);
            ++links;
            EXPECT_FALSE(HelpTopicUrl(FromQt(target)).isEmpty())
                << page.toStdString() << " -> " << target.toStdString();
            // For "CommandTester.htm#MacroEditor" hash is 17: the 17 characters before it name the
            // page and those from 18 on the anchor. A link without an anchor (-1) or with nothing
            // before it (0) skips this check.
            if (const qsizetype hash = target.indexOf('#'); hash > 0) {
                const QString anchor = QStringLiteral("name=\"%1\"").arg(target.mid(hash + 1));
                EXPECT_TRUE(ReadResource(QStringLiteral(":/help/") + target.left(hash)).contains(anchor))
                    << page.toStdString() << " -> " << target.toStdString();
            }
        }
    }
    // Without this the test would also pass if no page or no link had been found at all.
    EXPECT_GT(links, 10) << "the pages link to each other";
}

}  // namespace
