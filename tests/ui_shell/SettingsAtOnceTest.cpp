#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "FrameFixture.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/EditCommandMacrosDlg.h"
#include "ui/ExitSignals.h"
#include "ui/OptionsDlg.h"
#include "ui/QtText.h"

namespace {

class SettingsAtOnceTest : public ::testing::Test, public CFrameFixture {
protected:
    std::optional<SettingsData> Stored(const std::string& name) const { return settings.Get("", name); }
};

// Before, settings reached the store only when the window closed: a macro saved in the editor was
// lost when the session ended the program. The editor's Save is in the store at once.
TEST_F(SettingsAtOnceTest, MacroEditorSaveIsWrittenAtOnce) {
    CMainFrame& f = Start();
    CEditCommandMacrosDlg editor(Model(), &f);
    editor.CaptionEdit(2)->setText(QStringLiteral("Reset"));
    editor.TextEdit(2)->setText(QStringLiteral("#RST;"));
    editor.Save();
    ASSERT_TRUE(Stored("CommandCaption3").has_value());
    EXPECT_EQ(std::get<std::string>(*Stored("CommandCaption3")), "Reset");
    ASSERT_TRUE(Stored("CommandText3").has_value());
    EXPECT_EQ(std::get<std::string>(*Stored("CommandText3")), "#RST;");
    EXPECT_FALSE(Stored("CommandText4").has_value()) << "only what changed is written";
}

// A settings file that could not be written (a full disk, a read-only home) or read (damaged)
// lost every change of the session without a word. The first failure is told, once, with where
// and why.
TEST_F(SettingsAtOnceTest, SettingsThatCannotBeKeptAreToldOnceWithWhereAndWhy) {
    struct Case {
        bool damaged;
        std::string expected;
    } cases[] = {
        {false, Format(IDS_SETTINGS_NOT_WRITTEN, LoadString(IDS_SETTINGS_STORE), GetErrorText(EIO))},
        {true, Format(IDS_SETTINGS_UNREADABLE, LoadString(IDS_SETTINGS_STORE))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damaged ? "damaged" : "not writable");
        settings.SetOpen(!c.damaged);
        settings.SetFailWrites(!c.damaged);
        boxes.shown.clear();
        CMainFrame& f = Start();  // a damaged file is told at the start's first setting
        Model().ImageFolder.Set("/srv/j3/pictures");
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.expected);
        EXPECT_EQ(boxes.shown[0].caption, LoadString(IDS_SETTINGS_CAPTION));
        EXPECT_EQ(FromQt(f.StatusText()), c.expected);
        Model().ImageFolder.Set("/srv/j3/other");
        EXPECT_EQ(boxes.shown.size(), 1u) << "told once a run";
        Close();
    }
}

// Folders chosen in a dialog and the values of the Options dialog go to the store as they change.
TEST_F(SettingsAtOnceTest, FoldersAndOptionsAreWrittenAsTheyChange) {
    Start();
    const int before = settings.WriteCount();
    Model().ConfigurationFolder.Set("/srv/j3/configs");
    Model().ImageFolder.Set("/srv/j3/pictures");
    Model().FirmwareFolder.Set("/srv/j3/firmware");
    Model().FtpServer.Set("ftp://127.0.0.1:2121/");
    Model().FirmwareLoadRetryLimit.Set(20);
    EXPECT_EQ(settings.WriteCount(), before + 5);
    EXPECT_EQ(std::get<std::string>(*Stored("ConfigurationFolder")), "/srv/j3/configs");
    EXPECT_EQ(std::get<std::string>(*Stored("ImageFolder")), "/srv/j3/pictures");
    EXPECT_EQ(std::get<std::string>(*Stored("FirmwareFolder")), "/srv/j3/firmware");
    EXPECT_EQ(std::get<std::string>(*Stored("FtpServer")), "ftp://127.0.0.1:2121/");
    EXPECT_EQ(std::get<DWORD>(*Stored("FirmwareLoadRetryLimit")), 20u);
    // Told again with the same value: nothing more to write.
    Model().ImageFolder.Set("/srv/j3/pictures");
    EXPECT_EQ(settings.WriteCount(), before + 5);
}

// View > Options... runs its dialog modally over the frame; OK there stores what changed.
TEST_F(SettingsAtOnceTest, OptionsItemOpensTheOptionsDialog) {
    CMainFrame& f = Start();
    QPointer<COptionsDlg> seen;
    QTimer::singleShot(0, [&] {
        seen = qobject_cast<COptionsDlg*>(QApplication::activeModalWidget());
        if (seen) {
            seen->RetryLimit()->setValue(7);
            seen->OkButton()->click();
        }
    });
    f.Action(ID_VIEW_OPTIONS)->trigger();
    EXPECT_TRUE(seen.isNull()) << "the dialog is gone once it was closed";
    EXPECT_EQ(Model().FirmwareLoadRetryLimit.Get(), 7u) << "no Options dialog came up";
    EXPECT_EQ(std::get<DWORD>(*Stored("FirmwareLoadRetryLimit")), 7u);
}

// "j3util --port P" uses P for this run; the README promises no more. Before, P replaced the
// port the user had chosen. A port chosen on the Port page afterwards is kept as usual.
TEST_F(SettingsAtOnceTest, PortGivenForThisRunIsNotStored) {
    struct Case {
        const char* chosenLater;
        const char* expectStored;
    } cases[] = {{nullptr, "sim1"}, {"sim2", "sim2"}};
    struct CThreePorts final : IPortSource {
        std::vector<SerialPortInfo> ListPorts() override {
            return {{"sim0", "Ulvanter simulated J3"}, {"sim1", "another"}, {"sim2", "third"}};
        }
        std::string GetStableName(const std::string&) override { return {}; }
        std::vector<std::string> GetWatchedFolders() override { return {}; }
    } threePorts;
    for (const Case& c : cases) {
        settings.Write("", "Port", std::string("sim1"));
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPageServices({&threePorts});
        unit.PlugInto(frame->Model());
        frame->Create("sim0");
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(Model().Port.Get(), "sim0");
        EXPECT_EQ(std::get<std::string>(*Stored("Port")), "sim1");
        if (c.chosenLater != nullptr) Model().Port.Set(c.chosenLater);
        Close();
        EXPECT_EQ(std::get<std::string>(*Stored("Port")), c.expectStored);
    }
}

// A received signal closes the window as File > Exit does; a modal dialog open at that moment
// is closed first, the way the user would close it.
TEST(ExitSignalsTest, SignalsCloseAModalDialogFirstThenTheWindow) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        int closed = 0;
        CExitSignals exitSignals([&] { ++closed; });
        ASSERT_TRUE(exitSignals.IsInstalled());
        QPointer<QDialog> dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        bool dialogClosedFirst = false;
        QTimer::singleShot(0, [&] { raise(sig); });
        QObject::connect(dialog, &QDialog::finished, [&] { dialogClosedFirst = closed == 0; });
        dialog->exec();
        EXPECT_TRUE(dialogClosedFirst);
        EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    }
    // Without the object the default action is back (the test runner would die on a signal).
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
