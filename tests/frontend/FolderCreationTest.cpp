#include "frontend/FolderCreation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/UserFolders.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"

namespace {

class FolderCreationTest : public ::testing::Test {
protected:
    CTempFolder temp;
    const std::string home = temp.Path();
    CScriptedMessageBox boxes;
    CRecordingWindow frame;
};

TEST_F(FolderCreationTest, EnsureFolderExistsAsksUntilTheFolderExistsOrTheUserDeclines) {
    const std::string missing = home + "/new/folder";
    boxes.answers = {IDNO};
    EXPECT_FALSE(EnsureFolderExists(frame.GetHwnd(), missing));
    EXPECT_FALSE(IsDirectory(missing));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Folder \"" + missing + "\" does not exist. Do you want to create it now?");
    EXPECT_EQ(boxes.shown[0].caption, "Create folder");
    EXPECT_EQ(boxes.shown[0].style, MB_ICONINFORMATION | MB_YESNO);

    boxes.shown.clear();
    boxes.answers = {IDYES};
    EXPECT_TRUE(EnsureFolderExists(frame.GetHwnd(), missing));
    EXPECT_TRUE(IsDirectory(missing));
    EXPECT_EQ(boxes.shown.size(), 1u);

    boxes.shown.clear();
    EXPECT_TRUE(EnsureFolderExists(frame.GetHwnd(), missing));  // exists: no question
    EXPECT_TRUE(boxes.shown.empty());
}

// A failed creation is asked about again with the system's reason (the same question came back
// without one), and given up on after a few; boxes that answer by a rule (j3cli --yes) are not
// asked again at all, and the failure's code is left for the caller to tell.
TEST_F(FolderCreationTest, EnsureFolderExistsAsksAgainWithTheReasonOnlyWhereTheAnswerCanChangeSomething) {
    const int file = open((home + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    const std::string impossible = home + "/file/sub";
    const std::string failure =
        "Could not create the folder \"" + impossible + "\": " + std::strerror(ENOTDIR) + " (ENOTDIR)";
    const std::string again = failure + ". Do you want to try again?";

    boxes.answers = {IDYES, IDNO};
    EXPECT_FALSE(EnsureFolderExists(frame.GetHwnd(), impossible));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_CANCELLED});
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text, again);
    EXPECT_EQ(boxes.shown[1].style, MB_ICONINFORMATION | MB_YESNO);

    // A person who always says Yes is told the failure after a few tries.
    boxes.shown.clear();
    boxes.answers = {IDYES, IDYES, IDYES, IDYES, IDYES, IDYES};
    EXPECT_FALSE(EnsureFolderExists(frame.GetHwnd(), impossible));
    EXPECT_EQ(GetLastError(), DWORD{ENOTDIR});
    ASSERT_EQ(boxes.shown.size(), 4u);
    EXPECT_EQ(boxes.shown[2].text, again);
    EXPECT_EQ(boxes.shown[3].text, failure);
    EXPECT_EQ(boxes.shown[3].style, MB_OK | MB_ICONERROR);

    boxes.shown.clear();
    boxes.withoutAsking = true;
    boxes.answers = {IDYES, IDYES, IDYES};
    EXPECT_FALSE(EnsureFolderExists(frame.GetHwnd(), impossible));
    EXPECT_EQ(GetLastError(), DWORD{ENOTDIR});
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "Folder \"" + impossible + "\" does not exist. Do you want to create it now?");
}

}  // namespace
