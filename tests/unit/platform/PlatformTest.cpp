/*
 * Checks the platform helpers against the real system: error texts, folders found through the
 * environment, directory creation and an in-memory settings store. Failures come back in two ways:
 * CreateDirectories returns false and leaves its code for GetLastError, while the settings store
 * returns the code itself, with 0 for success. The folder test steers its lookups through
 * environment variables, which are shared by the whole process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/LastError.h"
#include "platform/SettingsBackend.h"
#include "platform/SystemText.h"
#include "platform/UserFolders.h"
#include "support/TempFolder.h"

namespace {

TEST(SystemText, ErrnoTextsComeFromTheSystem) {
    EXPECT_EQ(GetSystemErrorText(EACCES), "Permission denied");
    EXPECT_EQ(GetSystemErrorText(0), "");
    // A number the system has no message for gives an empty text, not a made-up one.
    EXPECT_EQ(GetSystemErrorText(0xE200000F), "");
}

TEST(UserFolders, XdgVariablesWinAndFallbacksUseHome) {
    const auto tmp = std::filesystem::temp_directory_path() / "j3-folders-test";
    std::filesystem::remove_all(tmp);
    std::filesystem::create_directories(tmp / ".config");
    setenv("HOME", tmp.c_str(), 1);
    // Cleared so that values from the session running the tests can't take precedence over the
    // fallbacks below HOME.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetDataHomeFolder(), tmp.string() + "/.local/share");
    EXPECT_EQ(GetDocumentsFolder(), tmp.string() + "/Documents");
    {
        // The lookup expands $HOME in this file, so the entry gives Bilder below tmp. Closing the
        // file first flushes the line to disk.
        std::FILE* f = std::fopen((tmp / ".config/user-dirs.dirs").c_str(), "w");
        std::fputs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", f);
        std::fclose(f);
    }
    EXPECT_EQ(GetPicturesFolder(), tmp.string() + "/Bilder");
    setenv("XDG_DATA_HOME", "/srv/data/", 1);
    EXPECT_EQ(GetDataHomeFolder(), "/srv/data");
    unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(CreateDirectories((tmp / "a/b/c").string()));
    EXPECT_TRUE(IsDirectory((tmp / "a/b/c").string()));
    std::filesystem::remove_all(tmp);
}

// One way to make folders for the whole program (the model had a second one with other rules).
TEST(CreateDirectoriesTest, CreatesEveryMissingLevelOrSaysWhy) {
    CTempFolder temp;
    const std::string home = temp.Path();
    const int file = open((home + "/file").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    close(file);
    const struct {
        std::string path;
        bool created;
        DWORD error;
    } cases[] = {
        {home + "/a/b/c", true, 0},         {home + "/d/e//", true, 0},  // trailing slashes are ignored
        {home + "/a/b", true, 0},                                        // exists already
        {home + "/file/x", false, ENOTDIR}, {home + "/file", false, ENOTDIR}, {"", false, ENOENT}, {"/", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Cleared for each case, so that a code left by an earlier one can't pass for this one's.
        SetLastError(0);
        EXPECT_EQ(CreateDirectories(c.path), c.created);
        if (c.created)
            EXPECT_TRUE(IsDirectory(c.path));
        else
            EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(MemorySettings, KeepsKindsAndFailsWhenClosed) {
    CMemorySettingsBackend backend;
    SettingsData out;
    EXPECT_EQ(backend.Read("", "Port", out), ENOENT);
    EXPECT_EQ(backend.Write("", "Port", std::string("ttyUSB0")), 0);
    EXPECT_EQ(backend.Write("Window", "Left", DWORD{5}), 0);
    ASSERT_EQ(backend.Read("", "Port", out), 0);
    // std::get throws when another kind is held, so this checks the stored kind as well as the
    // value.
    EXPECT_EQ(std::get<std::string>(out), "ttyUSB0");
    ASSERT_EQ(backend.Read("Window", "Left", out), 0);
    EXPECT_EQ(std::get<DWORD>(out), 5u);
    backend.SetOpen(false);
    EXPECT_NE(backend.Read("", "Port", out), 0);
}

}  // namespace
