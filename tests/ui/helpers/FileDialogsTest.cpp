#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "frontend/PagesFixture.h"
#include "model/Model.h"
#include "support/ScriptedFileDialogs.h"
#include "ui/FileDialogs.h"
#include "ui/ImagePage.h"
#include "ui/QtText.h"

namespace {

// Closes the next file dialog that opens and notes the folder it showed.
struct CFileDialogWatch {
    CFileDialogWatch() {
        QTimer::singleShot(0, [this] { Look(); });
    }
    void Look() {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shownFolder = FromQt(dialog->directory().absolutePath());
            shown = true;
            dialog->reject();
            return;
        }
        if (++tries < 500) QTimer::singleShot(10, [this] { Look(); });
    }
    bool shown = false;
    std::string shownFolder;
    int tries = 0;
};

// Before, a save dialog in a folder that had gone answered "invalid folder" without being shown,
// and the callers said nothing: the user clicked and nothing happened.
TEST(FileDialogs, DialogInAFolderThatIsGoneOpensInTheNearestExistingOne) {
    CScratchHome home;
    std::filesystem::create_directories(home.Path() + "/kept");
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.folder = home.Path() + "/kept/removed";
    request.filters = {{"All files (*)", "*"}};
    CFileDialogWatch watch;
    const FileDialogAnswer answer = SystemFileDialogs().Ask(nullptr, request);
    EXPECT_TRUE(watch.shown) << "no file dialog was shown";
    EXPECT_EQ(watch.shownFolder, home.Path() + "/kept");
    EXPECT_EQ(answer.outcome, FileDialogAnswer::Outcome::Cancelled);
}

// A fresh account has no ~/Pictures yet: File > Save As still asks, in the home folder, and
// writes the picture where the user chose.
TEST(FileDialogs, SaveAsWithoutAPicturesFolderAsksInTheHomeFolder) {
    CScratchHome home;
    std::filesystem::remove_all(home.Path() + "/Pictures");
    CModelFixture f;
    f.model->m_capturedImageBytes = 64;  // all of it arrived
    f.model->CapturedImage.Set(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(64, 0x42)));
    CScriptedFileDialogs files;
    const std::string path = home.Path() + "/screen.bmp";
    files.Choose(path);
    QWidget owner;
    SaveCapturedImage(*f.model, &owner, files);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].folder, home.Path());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 64u);
}

// Choosing "PNG image" and typing a bare name gave "name.bmp": the suffix added is the chosen
// filter's, not always the first one's.
TEST(FileDialogs, BareNameGetsTheSuffixOfTheChosenFilter) {
    CScratchHome home;
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.folder = home.Path();
    request.filters = {{"Bitmap file (*.bmp)", "*.bmp"}, {"PNG image (*.png)", "*.png"}};
    request.defaultSuffix = "bmp";
    bool typed = false;
    std::function<void()> type = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (name == nullptr) {
            QTimer::singleShot(10, type);
            return;
        }
        // As the user picks it: the keyboard on the file type box.
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        types->setFocus();
        QTest::keyClick(types, Qt::Key_Down);
        ASSERT_EQ(dialog->selectedNameFilter(), QStringLiteral("PNG image (*.png)"));
        name->setText(QStringLiteral("shot"));
        typed = true;
        QMetaObject::invokeMethod(dialog, "accept");
    };
    QTimer::singleShot(0, type);
    const FileDialogAnswer answer = SystemFileDialogs().Ask(nullptr, request);
    ASSERT_TRUE(typed);
    EXPECT_EQ(answer.outcome, FileDialogAnswer::Outcome::Chosen);
    EXPECT_EQ(answer.path, home.Path() + "/shot.png");
}

}  // namespace
