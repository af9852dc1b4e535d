#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "frontend/OptionsChoices.h"
#include "support/FtpServerProcess.h"
#include "support/QtModelFixture.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"
#include "text/StringTable.h"
#include "ui/Help.h"
#include "ui/NetworkPortsEditor.h"
#include "ui/OptionsDlg.h"
#include "ui/QtText.h"

// View > Options... on the Qt loop; its Test against pyftpdlib on 127.0.0.1.
namespace {

class OptionsDlgTest : public ::testing::Test, public CQtModelFixture {
protected:
    OptionsDlgTest() {
        std::filesystem::create_directories(m_root / "served/J3/firmware");
        std::filesystem::create_directories(m_root / "firmware");
        model.FirmwareFolder.Set(m_root / "firmware");
        model.FtpServer.Set("ftp.ulvanter.example");
    }
    std::string Result(const COptionsDlg& dialog) const { return FromQt(dialog.CheckResult()->text()); }
    bool WaitForCheck(const COptionsDlg& dialog) {
        QTimer ticker;
        ticker.start(20);
        return loop.RunUntil([&] { return !dialog.IsChecking(); }, 60000);
    }

    CTempFolder m_root;
    CFtpServerProcess server;
};

TEST_F(OptionsDlgTest, ShowsTheSettingsAndOkStoresOnlyWhatChanged) {
    model.FirmwareLoadRetryLimit.Set(12);
    COptionsDlg dialog(model, nullptr);
    EXPECT_EQ(FromQt(dialog.ServerEdit()->text()), "ftp.ulvanter.example");
    EXPECT_EQ(FromQt(dialog.FirmwareFolderEdit()->text()), m_root / "firmware");
    EXPECT_EQ(dialog.RetryLimit()->value(), 12);
    EXPECT_EQ(dialog.RetryLimit()->minimum(), 5);
    EXPECT_EQ(dialog.RetryLimit()->maximum(), 25);
    const std::string configs = m_root / "configs";
    std::filesystem::create_directories(configs);
    dialog.ServerEdit()->setText(QStringLiteral("ftp://127.0.0.1:2121/mirror"));
    dialog.ConfigurationFolderEdit()->setText(ToQt(configs + "/"));
    dialog.RetryLimit()->setValue(25);
    CRecordingWindow watcher;
    model.FirmwareFolder.Subscribe(watcher.GetHwnd());
    watcher.received.clear();
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(model.FtpServer.Get(), "ftp://127.0.0.1:2121/mirror");
    EXPECT_EQ(model.ConfigurationFolder.Get(), configs);
    EXPECT_EQ(model.FirmwareLoadRetryLimit.Get(), 25u);
    EXPECT_TRUE(watcher.received.empty()) << "the firmware folder did not change and was not told again";
    model.FirmwareFolder.Unsubscribe(watcher.GetHwnd());
}

// What cannot be stored keeps the dialog open with the reason; nothing is stored.
TEST_F(OptionsDlgTest, ValuesThatCannotBeStoredKeepTheDialogOpen) {
    struct Case {
        const char* server;
        const char* firmwareFolder;
        const char* expectStart;
    } cases[] = {
        {"http://ftp.example/", nullptr, "\"http://ftp.example/\" is not an FTP server"},
        {"ftp://user:secret@ftp.example/", nullptr, "\"ftp://user:secret@ftp.example/\" is not an FTP server"},
        {"ftp.example:70000", nullptr, "\"ftp.example:70000\" is not an FTP server"},
        {"host name", nullptr, "\"host name\" is not an FTP server"},
        {"ftp.example", "relative/folder", "\"relative/folder\" is not a full folder path"},
    };
    for (const Case& c : cases) {
        boxes.shown.clear();
        COptionsDlg dialog(model, nullptr);
        dialog.ServerEdit()->setText(QString::fromUtf8(c.server));
        if (c.firmwareFolder != nullptr) dialog.FirmwareFolderEdit()->setText(QString::fromUtf8(c.firmwareFolder));
        dialog.show();
        dialog.OkButton()->click();
        EXPECT_TRUE(dialog.isVisible()) << c.server;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.server;
        EXPECT_EQ(boxes.shown[0].text.rfind(c.expectStart, 0), 0u) << boxes.shown[0].text;
        EXPECT_EQ(model.FtpServer.Get(), "ftp.ulvanter.example");
    }
}

// A firmware folder that does not exist yet is offered for creation; No keeps the dialog open.
TEST_F(OptionsDlgTest, NewFirmwareFolderIsOfferedForCreation) {
    const std::string folder = m_root / "new/firmware";
    for (const int answer : {IDNO, IDYES}) {
        boxes.shown.clear();
        boxes.answers = {answer};
        COptionsDlg dialog(model, nullptr);
        dialog.FirmwareFolderEdit()->setText(ToQt(folder));
        dialog.show();
        dialog.OkButton()->click();
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, "Folder \"" + folder + "\" does not exist. Do you want to create it now?");
        EXPECT_EQ(dialog.isVisible(), answer == IDNO);
        EXPECT_EQ(std::filesystem::is_directory(folder), answer == IDYES);
        EXPECT_EQ(model.FirmwareFolder.Get() == folder, answer == IDYES);
    }
}

// Test logs in to the server as typed (not yet stored) and lists the unit's firmware folder.
TEST_F(OptionsDlgTest, TestListsTheFirmwareFolderOfTheServerAsTyped) {
    m_root.Write("served/J3/firmware/j3m_0135.hex", ":00000001FF\n");
    m_root.Write("served/J3/firmware/j3fwnotes.rtf", "{\\rtf1 notes}");
    ASSERT_TRUE(server.Start(m_root / "served"));
    COptionsDlg dialog(model, nullptr);
    dialog.ServerEdit()->setText(ToQt(server.Url()));
    dialog.TestButton()->click();
    EXPECT_FALSE(dialog.TestButton()->isEnabled()) << "one check at a time";
    ASSERT_TRUE(WaitForCheck(dialog));
    EXPECT_EQ(Result(dialog), "FTP server " + server.Url() + ": logged in and listed 2 files in J3/firmware.");
    EXPECT_TRUE(dialog.TestButton()->isEnabled());
    EXPECT_EQ(model.FtpServer.Get(), "ftp.ulvanter.example") << "Test stores nothing";
}

// A failed check names the server and the step, with the error's code and text.
TEST_F(OptionsDlgTest, FailedTestNamesTheServerAndTheStep) {
    std::filesystem::remove_all(m_root / "served/J3");
    ASSERT_TRUE(server.Start(m_root / "served"));
    struct Case {
        std::string server;
        std::string expectStart;
    } cases[] = {
        {server.Url(), "FTP server " + server.Url() + ": Opening the firmware folder on the server failed."},
        // Where it went and the system's reason, as the copy's log says it (it said only
        // "Couldn't connect to server").
        {"ftp://127.0.0.1:1/",
         "FTP server ftp://127.0.0.1:1/: Could not connect to 127.0.0.1 port 1: Connection refused"},
    };
    for (const Case& c : cases) {
        COptionsDlg dialog(model, nullptr);
        dialog.ServerEdit()->setText(ToQt(c.server));
        dialog.TestButton()->click();
        ASSERT_TRUE(WaitForCheck(dialog));
        EXPECT_EQ(Result(dialog).rfind(c.expectStart, 0), 0u) << Result(dialog);
        EXPECT_NE(Result(dialog).find("rror 0x"), std::string::npos) << Result(dialog);
        // The whole reason shows: the dialog grew for the lines it wraps onto (the code was cut off).
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_GE(dialog.CheckResult()->height(), dialog.CheckResult()->heightForWidth(dialog.CheckResult()->width()))
            << Result(dialog);
    }
}

// Tab goes along the rows, each field before its button (the Browse buttons came after the
// retries), and each label's mnemonic reaches its field, not the row holding field and button.
TEST_F(OptionsDlgTest, TabFollowsTheRowsAndEachLabelReachesItsField) {
    COptionsDlg dialog(model, nullptr);
    std::vector<QPushButton*> browse;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Browse...")) browse.push_back(b);
    ASSERT_EQ(browse.size(), 2u);
    const std::vector<QWidget*> rows = {dialog.ServerEdit(),
                                        dialog.TestButton(),
                                        dialog.FirmwareFolderEdit(),
                                        browse[0],
                                        dialog.ConfigurationFolderEdit(),
                                        browse[1],
                                        dialog.RetryLimit()};
    std::vector<QWidget*> chain{rows[0]};
    for (QWidget* w = rows[0]->nextInFocusChain(); w != rows[0] && chain.size() < rows.size();
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus && w->focusProxy() == nullptr && w->parentWidget() != dialog.RetryLimit())
            chain.push_back(w);
    EXPECT_EQ(chain, rows);
    std::map<QWidget*, QString> buddies;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy() != nullptr) buddies[label->buddy()] = label->text();
    EXPECT_EQ(buddies[dialog.ServerEdit()], QStringLiteral("&FTP server:"));
    EXPECT_EQ(buddies[dialog.FirmwareFolderEdit()], QStringLiteral("F&irmware folder:"));
    EXPECT_EQ(buddies[dialog.ConfigurationFolderEdit()], QStringLiteral("Co&nfiguration folder:"));
    EXPECT_EQ(buddies[dialog.RetryLimit()], QStringLiteral("&Retries per firmware block:"));
    EXPECT_NE(browse[0]->accessibleName(), browse[1]->accessibleName()) << "two buttons read alike";
}

// A long check line grows the dialog; a short one after it gives the height back (it stayed tall).
TEST_F(OptionsDlgTest, ShortCheckLineAfterALongOneShrinksTheDialogBack) {
    COptionsDlg dialog(model, nullptr);
    dialog.show();
    QCoreApplication::processEvents();
    // A server text that is no FTP server is answered at once, quoting it.
    auto test = [&](const QString& server) {
        dialog.ServerEdit()->setText(server);
        dialog.TestButton()->click();
        QCoreApplication::processEvents();
        return dialog.height();
    };
    const QString shortText = QStringLiteral("a b");
    const int forShortLine = test(shortText);
    ASSERT_GT(test(QStringLiteral("no ") + QString(QStringLiteral("such-host ")).repeated(40)), forShortLine)
        << Result(dialog);
    EXPECT_EQ(test(shortText), forShortLine) << Result(dialog);
}

// Test is disabled while it runs, which moves the focus on; it comes back to Test (it stayed on
// the firmware folder).
TEST_F(OptionsDlgTest, FocusReturnsToTestAfterTheCheck) {
    COptionsDlg dialog(model, nullptr);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.ServerEdit()->setText(QStringLiteral("ftp://127.0.0.1:1/"));
    dialog.TestButton()->setFocus();
    QTest::keyClick(dialog.TestButton(), Qt::Key_Space);
    ASSERT_TRUE(dialog.IsChecking());
    ASSERT_TRUE(WaitForCheck(dialog));
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), dialog.TestButton()) << Result(dialog);
}

TEST_F(OptionsDlgTest, F1ShowsTheOptionsHelp) {
    COptionsDlg dialog(model, nullptr);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_F1);
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    EXPECT_EQ(CurrentHelpWindow()->Browser()->source().fileName(), "Options.htm");
    delete CurrentHelpWindow();
}

// The serial servers: added, changed and removed in the dialog by the list's rules, stored by OK
// alone, and only when the list changed.
TEST_F(OptionsDlgTest, SerialServersAreEditedInTheDialogAndStoredByOk) {
    model.NetworkPorts.Set("10.0.0.5:4001\tRack 3\n");
    const auto type = [](CNetworkPortsEditor& editor, const char* server, const char* description) {
        editor.ServerEdit()->setText(QString::fromUtf8(server));
        editor.DescriptionEdit()->setText(QString::fromUtf8(description));
    };
    {
        COptionsDlg dialog(model, nullptr);
        CNetworkPortsEditor& servers = *dialog.NetworkPorts();
        ASSERT_EQ(servers.List()->count(), 1);
        EXPECT_EQ(FromQt(servers.List()->item(0)->text()), "10.0.0.5:4001 \u2014 Rack 3");
        EXPECT_FALSE(servers.ChangeButton()->isEnabled()) << "nothing chosen to change";
        type(servers, "rfc2217://10.0.0.6:4001", "Bench");
        servers.AddButton()->click();
        ASSERT_EQ(servers.List()->count(), 2);
        EXPECT_EQ(FromQt(servers.List()->item(1)->text()), "10.0.0.6:4001 \u2014 Bench");
        type(servers, "10.0.0.5:4001", "");
        servers.AddButton()->click();
        EXPECT_EQ(servers.List()->count(), 2);
        EXPECT_FALSE(servers.Problem()->isHidden());
        EXPECT_EQ(FromQt(servers.Problem()->text()), "The serial server 10.0.0.5:4001 is in the list already (Rack 3)");
        dialog.reject();
    }
    EXPECT_EQ(model.NetworkPorts.Get(), "10.0.0.5:4001\tRack 3\n") << "Cancel stores nothing";

    COptionsDlg dialog(model, nullptr);
    CNetworkPortsEditor& servers = *dialog.NetworkPorts();
    servers.List()->setCurrentRow(0);
    EXPECT_EQ(FromQt(servers.ServerEdit()->text()), "10.0.0.5:4001") << "the chosen entry is put into the fields";
    EXPECT_EQ(FromQt(servers.DescriptionEdit()->text()), "Rack 3");
    type(servers, "10.0.0.5:4001", "Rack 3, left");
    servers.ChangeButton()->click();
    EXPECT_TRUE(servers.Problem()->isHidden());
    type(servers, "[::1]:7000", "");
    servers.AddButton()->click();
    type(servers, "10.0.0.9", "no port");
    servers.AddButton()->click();
    EXPECT_NE(FromQt(servers.Problem()->text()).find("No TCP port is named"), std::string::npos);
    type(servers, "10.0.0.8:1", "to go");
    servers.AddButton()->click();
    ASSERT_EQ(servers.List()->count(), 3);
    servers.RemoveButton()->click();  // the one just added is chosen
    ASSERT_EQ(servers.List()->count(), 2);
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(model.NetworkPorts.Get(), "10.0.0.5:4001\tRack 3, left\n[::1]:7000\t\n");

    // OK with the list as it was tells nobody.
    COptionsDlg again(model, nullptr);
    EXPECT_EQ(again.NetworkPorts()->List()->count(), 2);
    CRecordingWindow watcher;
    model.NetworkPorts.Subscribe(watcher.GetHwnd());
    watcher.received.clear();
    again.OkButton()->click();
    EXPECT_TRUE(watcher.received.empty());
    model.NetworkPorts.Unsubscribe(watcher.GetHwnd());
}

}  // namespace
