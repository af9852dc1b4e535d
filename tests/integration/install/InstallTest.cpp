/*
 * Installs the build into an empty temporary prefix with "cmake --install" and checks that the
 * programs, desktop entry, icons, metadata and man pages are where a Linux desktop looks for them.
 * The desktop file is parsed into a map first, because the icon paths checked afterwards are built
 * from its Icon key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// The keys of the [Desktop Entry] group of a desktop file.
std::map<std::string, std::string> DesktopEntry(const fs::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        // Each group header switches reading on or off, so a key of the same name in a later group
        // cannot overwrite the main entry's.
        if (!line.empty() && line[0] == '[') inGroup = line == "[Desktop Entry]";
        const size_t eq = line.find('=');
        // Split at the first "=", so a value may contain further ones.
        if (inGroup && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

TEST(Install, PutsTheThreeProgramsTheirManPagesTheDesktopEntryItsIconAndMetadata) {
    // The process id keeps simultaneous runs apart; the folder is cleared first in case an aborted
    // run left one under the same number.
    const fs::path prefix = fs::temp_directory_path() / ("j3-install-" + std::to_string(getpid()));
    fs::remove_all(prefix);
    CChildProcess install;
    ASSERT_TRUE(install.Start({"/usr/bin/env", "cmake", "--install", J3_BINARY_DIR, "--prefix", prefix.string()}));
    ASSERT_EQ(install.Wait(120000), 0) << install.Stderr();

    for (const char* program : {"j3util", "j3cli", "j3sim"}) {
        const fs::path path = prefix / "bin" / program;
        ASSERT_TRUE(fs::exists(path)) << path;
        // A copied file without its execute bit would exist and still not start.
        EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_exec, fs::perms::none) << path;
    }
    const fs::path desktop = prefix / "share/applications/j3util.desktop";
    ASSERT_TRUE(fs::exists(desktop));
    auto entry = DesktopEntry(desktop);
    EXPECT_EQ(entry["Type"], "Application");
    EXPECT_EQ(entry["Name"], "J3 Utility");
    EXPECT_EQ(entry["Exec"], "j3util");
    // The icon the entry names is in the icon theme, as a scalable and as a bitmap icon.
    ASSERT_FALSE(entry["Icon"].empty());
    EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps" / (entry["Icon"] + ".svg")));
    for (const char* size : {"48x48", "256x256"})
        EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor" / size / "apps" / (entry["Icon"] + ".png"))) << size;
    // Software centres find the program through its AppStream metadata, which names the entry.
    const fs::path metainfo = prefix / "share/metainfo/com.ulvanter.j3util.metainfo.xml";
    ASSERT_TRUE(fs::exists(metainfo));
    std::ifstream meta(metainfo);
    const std::string xml((std::istreambuf_iterator<char>(meta)), std::istreambuf_iterator<char>());
    EXPECT_NE(xml.find("<launchable type=\"desktop-id\">j3util.desktop</launchable>"), std::string::npos);
    for (const char* page : {"j3util.1", "j3cli.1", "j3sim.1"})
        EXPECT_TRUE(fs::exists(prefix / "share/man/man1" / page)) << page;
    fs::remove_all(prefix);
}

}  // namespace
