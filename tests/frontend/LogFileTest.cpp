/*
 * Checks saving a log's text to a file the user picks. The bench stands in for the user and the
 * main window: it answers the file dialog with a prepared choice, keeps the request it was given,
 * and collects the status lines sent to the owner window. The tests then compare the folder's
 * content, the message boxes and the status lines with what the outcome calls for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/LogFile.h"
#include "support/RecordingWindow.h"
#include "support/TempFolder.h"
#include "text/Messages.h"

namespace {

struct CSaveLogBench {
    CTempFolder folder;
    CRecordingWindow owner;
    CScriptedMessageBox boxes;
    std::vector<FileDialogRequest> asked;
    std::vector<std::string> status;

    CSaveLogBench() {
        // The handler holds this bench's address, so a bench must stay where it was built and not
        // be copied.
        owner.onMessage = [this](UINT msg, WPARAM, LPARAM lParam) {
            if (msg == WM_STATUS_LINE) status.push_back(TextFromLParam(lParam));
        };
    }
    BOOL Save(const std::string& text, FileDialogAnswer answer) {
        return SaveLogText(owner.GetHwnd(), "J3 Activity Log", text, [&](const FileDialogRequest& request) {
            asked.push_back(request);
            return answer;
        });
    }
    // Directory order is unspecified, so comparing the list directly suits only folders with at
    // most one entry, as here.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// A log could only be copied by hand from its view; "Save Log..." writes it as a text file.
TEST(SaveLog, WritesTheLogAsTextWhereTheUserChoseAndSaysWhere) {
    CSaveLogBench b;
    // The older file makes this an overwrite: its text must be gone afterwards, not added to.
    b.folder.Write("activity.txt", "an older log");
    const std::string path = b.folder / "activity.txt";
    EXPECT_TRUE(b.Save("00:00:01 first\n00:00:02 second", {FileDialogAnswer::Outcome::Chosen, path}));
    // The text passed in has no final newline; the file gets one.
    EXPECT_EQ(CTempFolder::ReadAll(path), "00:00:01 first\n00:00:02 second\n");
    EXPECT_EQ(b.Entries(), std::vector<std::string>{"activity.txt"}) << "no temporary file is left";
    ASSERT_EQ(b.asked.size(), 1u);
    EXPECT_EQ(b.asked[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(b.asked[0].defaultSuffix, "txt");
    EXPECT_TRUE(b.asked[0].confirmOverwrite);
    EXPECT_EQ(std::filesystem::path(b.asked[0].fileName).filename(), "J3 Activity Log.txt");
    EXPECT_EQ(b.status, std::vector<std::string>{"Log saved to " + path});
    EXPECT_TRUE(b.boxes.shown.empty());
}

TEST(SaveLog, ACancelWritesNothingAndAFailureIsReportedNamingTheFile) {
    CSaveLogBench b;
    // The cancelled answer carries a usable path all the same, so it is the outcome that must
    // prevent the write.
    EXPECT_FALSE(b.Save("text", {FileDialogAnswer::Outcome::Cancelled, b.folder / "log.txt"}));
    EXPECT_TRUE(b.Entries().empty());
    EXPECT_TRUE(b.status.empty());

    // The parent folder doesn't exist, so creating the file fails.
    const std::string path = b.folder / "no such folder/log.txt";
    EXPECT_FALSE(b.Save("text", {FileDialogAnswer::Outcome::Chosen, path}));
    ASSERT_EQ(b.boxes.shown.size(), 1u);
    EXPECT_EQ(b.boxes.shown[0].caption, "Log file write error");
    // Only the start is compared, as the reason after the colon comes from the system.
    EXPECT_EQ(b.boxes.shown[0].text.rfind("Could not create " + path + ": ", 0), 0u) << b.boxes.shown[0].text;
    ASSERT_EQ(b.status.size(), 1u) << "the failure only, no \"saved\"";
    EXPECT_EQ(b.status[0], b.boxes.shown[0].text);
    EXPECT_TRUE(b.Entries().empty());
}

}  // namespace
