/*
 * Checks the About box, the licence it opens and the firmware release notes window, with real
 * widgets and the text a user would read. The notes tests write j3fwnotes.rtf into a temporary
 * folder and open it through a CReleaseNotesWindow, which holds the current window. Counting the
 * visible notes windows of the whole application then shows whether one was doubled or left
 * behind. Where an error box is expected, a scripted one takes its place, which records the text
 * and answers at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "support/RecordingWindow.h"
#include "ui/AboutDlg.h"
#include "ui/FileVersionInfo.h"
#include "ui/LicenseDlg.h"
#include "ui/QtText.h"
#include "ui/ReleaseInfoDlg.h"
#include "ui/RichEditCtrlContext.h"

namespace {

// A fixture that cannot be opened gives an empty string, not a failure here.
std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(J3_SOURCE_DIR) + "/tests/unit/files/rtf/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A firmware folder in which the notes file can be written.
class FirmwareFolder : public CTempDir {
public:
    void WriteNotes(const std::string& bytes) const { Write("j3fwnotes.rtf", bytes); }
};

// Looks at the application's windows and not at the holder, so it also finds one the holder has
// lost track of. A window that is closed but not yet deleted is not counted.
int OpenNotesWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CReleaseInfoDlg*>(w) && w->isVisible()) ++n;
    return n;
}

TEST(AboutDlg, ShowsTheVersionRecordTheSystemAndTheCredits) {
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Ulvanter J3 Utility"));
    CFileVersionInfo info;
    ASSERT_TRUE(info.ReadModule());
    const std::string text = FromQt(about.AboutText()->text());
    EXPECT_EQ(text, FormatAboutText(info));
    EXPECT_EQ(text.rfind(info.FileDescription + "\n\nRevision " + info.FileVersion + "\n\n" + info.LegalCopyright, 0),
              0u)
        << text;
    EXPECT_NE(text.find("\n\nWritten by the J3 Utility developers at Ulvanter"), std::string::npos);
    EXPECT_TRUE(about.SystemText()->text().startsWith(QStringLiteral("Linux ")));
    EXPECT_EQ(about.LicenseButton()->text(), QStringLiteral("View License Agreement"));
    QPushButton* close = about.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    EXPECT_TRUE(close->isDefault());
}

TEST(AboutDlg, ViewLicenseAgreementRunsTheLicenceModallyOverTheAboutBox) {
    CAboutDlg about;
    about.show();
    QString seenTitle;
    QWidget* seenParent = nullptr;
    bool hadText = false;
    // The licence runs its own loop: look at it from inside that loop, then close it.
    QTimer::singleShot(0, [&] {
        // If no licence is up, the early return leaves the seen values unset and the checks after
        // the click fail, with no null pointer used.
        auto* license = qobject_cast<CLicenseDlg*>(QApplication::activeModalWidget());
        if (license == nullptr) return;
        seenTitle = license->windowTitle();
        seenParent = license->parentWidget();
        hadText = license->Text()->toPlainText().contains(QStringLiteral("No warranty"));
        // Ends the licence's own loop; until then click() below does not return.
        license->reject();
    });
    about.LicenseButton()->click();
    EXPECT_EQ(seenTitle, QStringLiteral("Ulvanter J3 Utility License Agreement"));
    EXPECT_EQ(seenParent, &about);
    EXPECT_TRUE(hadText);
}

TEST(LicenseDlg, ShowsTheCompiledInAgreementReadOnly) {
    CLicenseDlg license;
    const QString text = license.Text()->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ulvanter J3 Utility License Agreement")));
    EXPECT_TRUE(text.contains(QStringLiteral("Copyright \u00A9 2026 Ulvanter")));
    EXPECT_FALSE(text.contains(QStringLiteral("\\par"))) << "rich text is read, not shown as source";
    EXPECT_TRUE(license.Text()->isReadOnly());
    EXPECT_EQ(license.Text()->lineWrapMode(), QTextEdit::WidgetWidth);

    // A resource that does not exist must still give a usable dialog, only with no text.
    CLicenseDlg missing(nullptr, QStringLiteral(":/help/NoSuchLicense.rtf"));
    EXPECT_TRUE(missing.Text()->toPlainText().isEmpty());
}

TEST(ReleaseNotes, OpeningTwiceLeavesOneWindow) {
    FirmwareFolder folder;
    folder.WriteNotes(ReadFixture("release-notes.rtf"));
    CScriptedMessageBox boxes;
    QWidget frame;
    {
        // The inner scope ends the holder while frame and boxes live on, so the count of 0 after
        // it can only come from the holder's destructor.
        CReleaseNotesWindow notes;
        CReleaseInfoDlg* first = notes.Open(&frame, folder.Path());
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->isWindow());
        EXPECT_EQ(first->parentWidget(), nullptr) << "a window of its own, not a child of the main window";
        EXPECT_FALSE(first->isModal());
        EXPECT_EQ(first->windowTitle(), QStringLiteral("Firmware Release Notes"));
        EXPECT_TRUE(first->Text()->toPlainText().startsWith(QStringLiteral("J3 Firmware Release Notes")));
        EXPECT_TRUE(first->Text()->isReadOnly());
        EXPECT_EQ(OpenNotesWindows(), 1);

        // Whether the first window is reused or replaced is left open: the checks ask only that
        // the holder's current window is the one returned and that a single one is visible.
        CReleaseInfoDlg* second = notes.Open(&frame, folder.Path());
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(notes.Current(), second);
        EXPECT_EQ(OpenNotesWindows(), 1);
    }
    EXPECT_EQ(OpenNotesWindows(), 0) << "the holder's end closes its window";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST(ReleaseNotes, CloseDestroysTheWindowAndTheHolderForgetsIt) {
    FirmwareFolder folder;
    folder.WriteNotes(ReadFixture("release-notes.rtf"));
    CReleaseNotesWindow notes;
    CReleaseInfoDlg* window = notes.Open(nullptr, folder.Path());
    ASSERT_NE(window, nullptr);
    window->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    // The window may be destroyed only once the event loop runs again, so this keeps events going
    // until the holder's pointer is null, or fails at the timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return notes.Current() == nullptr; }));
    EXPECT_EQ(OpenNotesWindows(), 0);
    EXPECT_NE(notes.Open(nullptr, folder.Path()), nullptr) << "and the notes open again";
}

// Each case puts something unusable, or nothing, at the notes path. The FIFO matters because a
// plain blocking open for reading would wait for a writer and hang the test.
TEST(ReleaseNotes, MissingOrUnreadableNotesGiveTheBoxWithTheFullPath) {
    FirmwareFolder folder;
    const std::string path = folder.Path() + "/j3fwnotes.rtf";
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"not rich text", [&] { folder.WriteNotes("These notes are plain text."); }},
        {"a folder of that name", [&] { std::filesystem::create_directory(path); }},
        {"a FIFO of that name", [&] { ::mkfifo(path.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        // Clears what the last case left, be it file, folder or FIFO; otherwise creating the next
        // one under the same name would fail. A path that does not exist is no error here.
        std::filesystem::remove_all(path);
        c.prepare();
        // A new box for each case, so that the count of one below covers this case alone.
        CScriptedMessageBox boxes;
        CRecordingWindow owner;
        CReleaseNotesWindow notes;
        // The folder is given with a trailing slash while the expected text has a single one
        // before the file name, so the join must not double it.
        EXPECT_EQ(notes.Open(nullptr, folder.Path() + "/"), nullptr) << c.name;
        ASSERT_EQ(boxes.shown.size(), 1u) << c.name;
        EXPECT_EQ(boxes.shown[0].text, "Unable to open Firmware Release Notes file \"" + path + "\"") << c.name;
        EXPECT_EQ(boxes.shown[0].caption, "Release Notes Error");
        // 0xF0 keeps the icon bits of the style and drops the button choice in the low four bits.
        EXPECT_EQ(boxes.shown[0].style & 0xF0, MB_ICONERROR);
        EXPECT_EQ(OpenNotesWindows(), 0) << c.name;
    }
}

TEST(ReleaseNotes, PathIsTheFolderAndTheNotesName) {
    EXPECT_EQ(ReleaseNotesPath("/home/tech/J3 Firmware"), "/home/tech/J3 Firmware/j3fwnotes.rtf");
    // Trailing slashes are folded, however many: two here still give one before the name.
    EXPECT_EQ(ReleaseNotesPath("/home/tech/J3 Firmware//"), "/home/tech/J3 Firmware/j3fwnotes.rtf");
}

}  // namespace
