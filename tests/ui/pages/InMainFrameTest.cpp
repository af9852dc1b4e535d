#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "frontend/PagesFixture.h"
#include "ui/AboutDlg.h"
#include "ui/CommandTesterPage.h"
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigSaveDlg.h"
#include "ui/EditCommandMacrosDlg.h"
#include "ui/FrameCommands.h"
#include "ui/FtpDlg.h"
#include "ui/Help.h"
#include "ui/ImagePage.h"
#include "ui/LicenseDlg.h"
#include "ui/LoaderDlg.h"
#include "ui/OptionsDlg.h"
#include "ui/QtText.h"
#include "ui/ReleaseInfoDlg.h"
#include "ui/RichEditCtrlContext.h"
#include "ui/ServiceHistoryDlg.h"
#include "ui/TabView.h"
#include "ui/pages/PageTestSupport.h"
#include "ui/pages/WidgetWalk.h"
#include "ui_shell/FrameFixture.h"

namespace {

// The pages inside the real main window, whose routing hands them the unit's bytes, its F1 and
// its File > Save As.
class InMainFrameTest : public ::testing::Test, public CFrameFixture {
protected:
    InMainFrameTest() : CFrameFixture(AnsweringUnit()) {}
    ~InMainFrameTest() override { frame.reset(); }  // before the file dialogs it was given
    static SimDeviceOptions AnsweringUnit() {
        SimDeviceOptions options;
        options.ai2 = true;
        return options;
    }
    void SetUp() override {
        settings.Write("", "Port", std::string("sim0"));
        fileDialogs = &files;
        Start();
        frame->show();
        ASSERT_TRUE(RunUntilIdle());
        ASSERT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    }
    template <class P>
    P* ShowPage(int index) {
        EXPECT_TRUE(frame->TabView()->SelectPage(index));
        return dynamic_cast<P*>(frame->TabView()->Page(index));
    }
    void Pump(int ms) {
        loop.RunUntil(
            [] {
                QCoreApplication::processEvents();
                return false;
            },
            static_cast<DWORD>(ms));
    }
    CScratchHome home;
    CScriptedFileDialogs files;
};

TEST_F(InMainFrameTest, TesterShowsTheUnitsAnswerThroughTheFramesRouting) {
    auto* tester = ShowPage<CCommandTesterPage>(CTabView::COMMAND_TESTER_PAGE);
    ASSERT_NE(tester, nullptr);
    QTest::keyClicks(tester->Entry(), "IF;");
    Pump(500);
    // The log holds the typed command on one line and the unit's answer on the next.
    EXPECT_EQ(FromQt(tester->Log()->toPlainText()), "IF;\nIF00014250000+00000000002000000;");
}

TEST_F(InMainFrameTest, F1OpensThePagesTopic) {
    // Every page has its topic; F1 on the Capture Image page opened the contents.
    const std::pair<int, const char*> cases[] = {{CTabView::PORT_PAGE, "Port.htm"},
                                                 {CTabView::FIRMWARE_PAGE, "Firmware.htm"},
                                                 {CTabView::CONFIGURATION_PAGE, "Configuration.htm"},
                                                 {CTabView::COMMAND_TESTER_PAGE, "CommandTester.htm"},
                                                 {CTabView::CAPTURE_IMAGE_PAGE, "CaptureImage.htm"}};
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    for (const auto& [index, topic] : cases) {
        ShowPage<CPage>(index);
        frame->TabView()->Page(index)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        CHelpWindow* help = CurrentHelpWindow();
        ASSERT_NE(help, nullptr) << topic;
        EXPECT_TRUE(help->Browser()->source().toString().endsWith(QString::fromLatin1(topic)))
            << help->Browser()->source().toString().toStdString();
        help->close();
    }
}

TEST_F(InMainFrameTest, FileSaveAsSavesTheCapturedPicture) {
    auto* image = ShowPage<CImagePage>(CTabView::CAPTURE_IMAGE_PAGE);
    ASSERT_NE(image, nullptr);
    QAction* saveAs = frame->Action(ID_FILE_SAVE_AS);
    ASSERT_NE(saveAs, nullptr);
    EXPECT_FALSE(saveAs->isEnabled()) << "no picture yet";
    QTest::mouseClick(image->CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(loop.RunUntil([&] {
        QCoreApplication::processEvents();
        return image->CaptureButton()->isEnabled();
    }));
    ASSERT_TRUE(Model().CapturedImage.Get()) << frame->statusBar()->currentMessage().toStdString();
    ASSERT_TRUE(saveAs->isEnabled());
    const std::string path = home.Path() + "/Pictures/screen.bmp";
    files.Choose(path);
    saveAs->trigger();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), Model().CapturedImage.Get()->size());
}

// Every page's button and every label with a buddy has a mnemonic, and none of a page's is
// taken twice, by the page or by the menu bar (most buttons had none; the zoom buttons lost
// theirs to the tool buttons' icon text).
TEST_F(InMainFrameTest, EveryPageButtonAndBuddyLabelHasItsOwnMnemonic) {
    std::map<QKeySequence, std::string> menuKeys;
    for (QAction* menu : frame->menuBar()->actions()) menuKeys[QKeySequence::mnemonic(menu->text())] = "menu";
    auto* tester = dynamic_cast<CCommandTesterPage*>(frame->TabView()->Page(CTabView::COMMAND_TESTER_PAGE));
    ASSERT_NE(tester, nullptr);
    std::set<const QWidget*> userCaptions;  // the macro buttons show what the user typed
    for (size_t i = 0; i < kMacroCount; ++i) userCaptions.insert(tester->MacroButton(i));
    for (int index = 0; index < CTabView::PAGE_COUNT; ++index) {
        CPage* page = frame->TabView()->Page(index);
        ASSERT_NE(page, nullptr) << index;
        std::map<QKeySequence, std::string> keys = menuKeys;
        std::vector<std::pair<QString, const QWidget*>> texts;
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
            if (!b->text().isEmpty() && userCaptions.count(b) == 0) texts.emplace_back(b->text(), b);
        for (QLabel* l : page->findChildren<QLabel*>())
            if (l->buddy() != nullptr) texts.emplace_back(l->text(), l);
        EXPECT_GE(texts.size(), 2u) << FromQt(page->Title());
        for (const auto& [text, widget] : texts) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            EXPECT_FALSE(key.isEmpty()) << FromQt(page->Title()) << ": \"" << FromQt(text) << "\" has no mnemonic";
            if (key.isEmpty()) continue;
            const auto [at, added] = keys.emplace(key, FromQt(text));
            EXPECT_TRUE(added) << FromQt(page->Title()) << ": \"" << FromQt(text) << "\" takes the key of \""
                               << at->second << "\"";
        }
    }
}

// A screen reader finds a name for everything it can reach on every page and in every dialog:
// the Options fields and Browse buttons, the history's filters and table, the logs, the
// captured picture, the port box and the 32 macro fields were nameless.
TEST_F(InMainFrameTest, EveryInteractiveWidgetOfThePagesAndDialogsHasAName) {
    std::vector<std::unique_ptr<QWidget>> dialogs;
    dialogs.push_back(std::make_unique<COptionsDlg>(Model(), frame.get(), &files));
    dialogs.push_back(std::make_unique<CServiceHistoryDlg>(home.Path() + "/history.jsonl", frame.get()));
    dialogs.push_back(std::make_unique<CEditCommandMacrosDlg>(Model(), frame.get()));
    dialogs.push_back(std::make_unique<CAboutDlg>(frame.get()));
    dialogs.push_back(std::make_unique<CLicenseDlg>(frame.get()));
    dialogs.push_back(std::make_unique<CConfigSaveDlg>(Model(), frame.get(), &files));
    dialogs.push_back(std::make_unique<CConfigRestoreDlg>(Model(), frame.get(), &files));
    dialogs.push_back(std::make_unique<CFtpDlg>(Model(), frame.get()));
    dialogs.push_back(std::make_unique<CReleaseInfoDlg>(home.Path() + "/j3fwnotes.rtf"));
    std::vector<const QWidget*> roots;
    for (int index = 0; index < CTabView::PAGE_COUNT; ++index) roots.push_back(frame->TabView()->Page(index));
    for (const auto& dialog : dialogs) roots.push_back(dialog.get());
    size_t walked = 0;
    for (const QWidget* root : roots) {
        ASSERT_NE(root, nullptr);
        for (const QWidget* w : root->findChildren<QWidget*>()) walked += IsInteractive(w) ? 1 : 0;
        for (const std::string& nameless : NamelessWidgets(root)) ADD_FAILURE() << "no accessible name: " << nameless;
    }
    EXPECT_GT(walked, 80u) << "the walk reaches the pages' and dialogs' controls";
    auto* image = dynamic_cast<CImagePage*>(frame->TabView()->Page(CTabView::CAPTURE_IMAGE_PAGE));
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->View()->accessibleName().isEmpty()) << "the picture itself";
}

// F1 in a dialog opens the help about what it does: a modal dialog keeps the main window's F1
// from it, so only the Options dialog and the macro editor answered F1 at all.
TEST_F(InMainFrameTest, F1InEachDialogOpensItsHelp) {
    struct Case {
        std::unique_ptr<QWidget> dialog;
        QString page;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CConfigSaveDlg>(Model(), frame.get(), &files), "Configuration.htm"});
    cases.push_back({std::make_unique<CConfigRestoreDlg>(Model(), frame.get(), &files), "Configuration.htm"});
    cases.push_back({std::make_unique<CFtpDlg>(Model(), frame.get()), "Firmware.htm"});
    cases.push_back({std::make_unique<CMcuLoaderDlg>(Model(), frame.get(), frame->GetHwnd()), "Firmware.htm"});
    for (Case& c : cases) {
        SCOPED_TRACE(c.dialog->metaObject()->className());
        c.dialog->show();
        // From a button inside, as a technician presses it: the button leaves the key to the dialog.
        auto* button = c.dialog->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        QTest::keyClick(button, Qt::Key_F1);
        ASSERT_NE(CurrentHelpWindow(), nullptr);
        EXPECT_EQ(CurrentHelpWindow()->Browser()->source().fileName(), c.page);
        delete CurrentHelpWindow();
        c.dialog->hide();
    }
}

}  // namespace
