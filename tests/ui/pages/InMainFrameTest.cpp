#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <filesystem>

#include "frontend/PagesFixture.h"
#include "ui/CommandTesterPage.h"
#include "ui/FrameCommands.h"
#include "ui/Help.h"
#include "ui/ImagePage.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"
#include "ui/TabView.h"
#include "ui/pages/PageTestSupport.h"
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
    EXPECT_EQ(FromQt(tester->Log()->toPlainText()), "IF;\nIF00014250000+00000000002000000;");
}

TEST_F(InMainFrameTest, F1OpensThePagesTopic) {
    const std::pair<int, const char*> cases[] = {{CTabView::CONFIGURATION_PAGE, "Configuration.htm"},
                                                 {CTabView::COMMAND_TESTER_PAGE, "CommandTester.htm"}};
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

}  // namespace
