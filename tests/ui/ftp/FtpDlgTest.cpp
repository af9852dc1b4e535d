#include <gtest/gtest.h>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "support/FtpServerProcess.h"
#include "support/QtModelFixture.h"
#include "support/TempFolder.h"
#include "ui/FtpDlg.h"
#include "ui/LogFont.h"
#include "ui/RichEditCtrlContext.h"

// The FTP copy dialog on the Qt loop against pyftpdlib on 127.0.0.1.
namespace {

class FtpDlgTest : public ::testing::Test, public CQtModelFixture {
protected:
    FtpDlgTest() {
        std::filesystem::create_directories(m_root / "served/J3/firmware");
        // Entries throws when it is pointed at a missing folder, so the target folder has to exist
        // before a test body runs.
        std::filesystem::create_directories(Folder());
        model.FirmwareFolder.Set(Folder());
    }
    std::string Folder() const { return m_root / "firmware"; }
    void Serve(const std::string& name, const std::string& content) {
        m_root.Write("served/J3/firmware/" + name, content);
    }
    void StartServer(const std::vector<std::string>& scriptOptions = {}) {
        const bool started = scriptOptions.empty() ? server.Start(m_root / "served")
                                                   : server.StartScripted(m_root / "served", scriptOptions);
        // A failed ASSERT returns from this method only, not from the test that called it; the
        // model then keeps its former server address.
        ASSERT_TRUE(started);
        model.FtpServer.Set(server.Url());
    }
    static std::set<std::string> Entries(const std::string& folder) {
        // A set sorts the names, so comparisons do not depend on the order in which the directory
        // is read.
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }
    // Runs `during` once the dialog's loop runs, then exec's result; the dialog stays for checks.
    int ExecWith(CFtpDlg& dialog, const std::function<void()>& during) {
        // The timer is queued first because exec blocks until the dialog ends. With the dialog as
        // its context, Qt drops the callback if the dialog is destroyed before it fires.
        QTimer::singleShot(0, &dialog, during);
        return dialog.exec();
    }
    // A nested wait inside the dialog's loop; a ticking timer lets it look at conditions no
    // event announces.
    bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 30000) {
        QTimer ticker;
        ticker.start(20);
        return loop.RunUntil(condition, timeoutMs);
    }

    CTempFolder m_root;
    CFtpServerProcess server;
};

TEST_F(FtpDlgTest, ACleanRunWithTraceOffClosesItselfWithSuccess) {
    Serve("j3f3_0104.bin", "slot three image");
    StartServer();
    CFtpDlg dialog(model, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Copy Files from Ulvanter File Server");
    EXPECT_EQ(dialog.CancelButton()->text(), "Cancel");

    // No callback is needed here: with trace off, exec returns by itself when the copy is done.
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(CTempFolder::ReadAll(Folder() + "/j3f3_0104.bin"), "slot three image");
    const QString log = dialog.Log()->toPlainText();
    EXPECT_TRUE(log.startsWith("Opening connection to " + QString::fromStdString(server.Url()))) << log.toStdString();
    EXPECT_TRUE(log.endsWith("Copied 1 files from Ulvanter to " + QString::fromStdString(Folder())))
        << log.toStdString();
    EXPECT_TRUE(dialog.Log()->isReadOnly());
    EXPECT_EQ(dialog.Log()->font(), CreateLogFont());
}

TEST_F(FtpDlgTest, WithTraceOnTheDialogStaysWithCloseAndTheTitleBarCloseThenEndsIt) {
    model.Trace.Set(1);
    Serve("j3fwnotes.rtf", "{\\rtf1 notes}");
    StartServer();
    CFtpDlg dialog(model, nullptr);
    const int result = ExecWith(dialog, [&] {
        // The button's change from Cancel to Close is the sign that the run is over.
        ASSERT_TRUE(WaitFor([&] { return dialog.CancelButton()->text() == "Close"; }));
        // (late trace lines of closing handles may follow it)
        EXPECT_TRUE(dialog.Log()->toPlainText().contains("\nClick \"Close\" to close this window"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);  // the wait cursor went with the run
        // The same call is ignored during a run. Here it ends exec, and the result is still that
        // of the finished copy.
        dialog.close();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Entries(Folder()), std::set<std::string>{"j3fwnotes.rtf"});
}

TEST_F(FtpDlgTest, EnterPressesCloseOnceTheRunHasEnded) {
    model.Trace.Set(1);  // keeps the dialog open after a clean run
    Serve("j3fwnotes.rtf", "{\\rtf1 notes}");
    StartServer();
    CFtpDlg dialog(model, nullptr);
    const int result = ExecWith(dialog, [&] {
        ASSERT_TRUE(WaitFor([&] { return dialog.CancelButton()->text() == "Close"; }));
        EXPECT_TRUE(dialog.CancelButton()->isDefault());
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(result, 1);
}

TEST_F(FtpDlgTest, CancelDuringADownloadEndsAtOnceWithTwoAndTheTitleBarCloseIsIgnoredBefore) {
    m_root.Write("firmware/j3m0121.hex", "old mcu firmware");
    Serve("j3m0123.hex", std::string(8192, 'x'));
    StartServer({"--stall-after", "1000"});
    auto dialog = std::make_unique<CFtpDlg>(model, nullptr);
    const auto downloading = [&] {
        for (const std::string& name : Entries(Folder())) {
            if (name != "j3m0121.hex") return true;
        }
        return false;
    };
    const int result = ExecWith(*dialog, [&] {
        ASSERT_TRUE(WaitFor(downloading));
        EXPECT_EQ(dialog->cursor().shape(), Qt::WaitCursor);
        EXPECT_EQ(dialog->CancelButton()->cursor().shape(), Qt::ArrowCursor);
        dialog->close();  // the title-bar close: nothing happens during a run
        EXPECT_TRUE(dialog->isVisible());
        QTest::keyClick(dialog.get(), Qt::Key_Return);  // nor does Enter cancel it
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());  // at once, before any answer of the transfer
    });
    EXPECT_EQ(result, 2);
    // The transfer is torn down with the dialog; the older file stays and no partial one is left.
    dialog.reset();
    EXPECT_EQ(Entries(Folder()), std::set<std::string>{"j3m0121.hex"});
    EXPECT_EQ(CTempFolder::ReadAll(Folder() + "/j3m0121.hex"), "old mcu firmware");
}

TEST_F(FtpDlgTest, AFolderThatIsMissingAndNotCreatedEndsWithThreeBeforeShowing) {
    const std::string missing = m_root / "not/there";
    model.FirmwareFolder.Set(missing);
    // The answer is queued before exec, because the question is asked and answered within that
    // call.
    boxes.answers = {IDNO};
    CFtpDlg dialog(model, nullptr);
    EXPECT_EQ(dialog.exec(), 3);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Folder \"" + missing + "\" does not exist. Do you want to create it now?");
    EXPECT_TRUE(dialog.Log()->toPlainText().isEmpty());  // no network work began
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
