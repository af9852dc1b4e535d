/*
 * Tests the settings backend against a real file in a temporary home folder: how values are stored
 * and decoded, what a damaged file leads to, and what the model and the window placement get back.
 * Each test starts without a settings file, then writes one by hand or through a backend and
 * compares what is read. Where a second backend reads what a first one wrote, the first lives in a
 * block of its own and is gone by then. The home path is static and shared by the whole suite.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/QSettingsBackend.h"
#include "frontend/WindowPlacement.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "model/Persistent.h"

namespace {

std::string ReadFile(const std::string& path) {
    // Binary mode keeps every byte, which the comparison with the damaged file relies on. A file
    // that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One temporary home for the whole program: QSettings takes its folder from the environment
// once, at first use.
class QSettingsBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/j3settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        s_home = pattern;
        setenv("HOME", s_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (s_home + "/.config").c_str(), 1);
        // The default firmware folder that ModelSettingsSurviveARestart expects lies under this
        // one.
        setenv("XDG_DATA_HOME", (s_home + "/.local/share").c_str(), 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_home); }
    // Removing a file that does not exist is no error, so this also works before the first test
    // has written one.
    void SetUp() override { std::filesystem::remove(File()); }
    // Spelled out here and not asked of the backend, so that GetFileName is checked against an
    // independent path.
    static std::string File() { return s_home + "/.config/Ulvanter/J3 Utility.conf"; }
    void WriteFile(const std::string& text) {
        std::filesystem::create_directories(s_home + "/.config/Ulvanter");
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before a backend opens it.
        std::ofstream(File(), std::ios::binary) << text;
    }
    static std::string s_home;
};
std::string QSettingsBackendTest::s_home;

TEST_F(QSettingsBackendTest, LivesInTheUsersConfigFolder) {
    CQSettingsBackend backend;
    // SetUp has removed the file, so a missing file counts as open, unlike a damaged one.
    EXPECT_TRUE(backend.IsOpen());
    EXPECT_EQ(backend.GetFileName(), File());
}

TEST_F(QSettingsBackendTest, EveryValueKindRoundTripsThroughTheFile) {
    // Many of these texts collide with the file's own syntax: the prefixes that Decode acts on,
    // bare digits, outer blanks, line breaks, separators and quotes. The Unicode literal is in two
    // pieces because an "e" right after \x9F would be taken as another hex digit.
    const struct {
        const char* subkey;
        const char* name;
        SettingsData value;
    } values[] = {
        {"", "Zero", DWORD{0}},
        {"", "Trace", DWORD{1}},
        {"", "Largest", DWORD{0xFFFFFFFF}},
        {"", "Empty", std::string()},
        {"", "Port", std::string("/dev/ttyUSB0")},
        {"", "CommandText1", std::string("#RVF%02u; TT0;, BR3;")},
        {"", "LooksLikeNumber", std::string("dword:0000000a")},
        {"", "LooksMarked", std::string("string:x")},
        {"", "Digits", std::string("25")},
        {"", "Spaces", std::string(" N/A ")},
        {"", "Breaks", std::string("line 1\r\nline 2")},
        {"", "NetworkPorts", std::string("10.0.0.5:4001\tRack 3\n[::1]:4002\t\n")},
        {"", "Special", std::string("a=b;[x]\\y\"z\" #c")},
        {"", "Unicode",
         std::string("Gr\xC3\xB6\xC3\x9F"
                     "e \xE2\x86\x92 \xE6\x97\xA5")},
        {"Window", "Placement", std::string("0,0,800,600")},
        {"Window", "Flags", DWORD{2}},
    };
    {
        CQSettingsBackend backend;
        for (const auto& v : values) EXPECT_EQ(backend.Write(v.subkey, v.name, v.value), 0) << v.name;
        EXPECT_EQ(backend.Flush(), 0);
    }
    // A new time stamp makes QSettings parse the file again instead of using what it cached.
    std::filesystem::last_write_time(File(), std::filesystem::last_write_time(File()) - std::chrono::hours(1));
    CQSettingsBackend again;
    CAppInfoBase settings(again);
    for (const auto& v : values) {
        SCOPED_TRACE(v.name);
        SettingsData read;
        ASSERT_EQ(again.Read(v.subkey, v.name, read), 0);
        if (const DWORD* number = std::get_if<DWORD>(&v.value)) {
            // A plain number in the file, and a number again to the settings that expect one.
            EXPECT_EQ(read, SettingsData(std::to_string(*number)));
            // ReadNumber is called without a subkey, so Flags in the Window group is checked by
            // the plain read only.
            if (*v.subkey == '\0') {
                DWORD value = 0;
                EXPECT_EQ(settings.ReadNumber(v.name, value), 0);
                EXPECT_EQ(value, *number);
            }
        } else {
            EXPECT_EQ(read, v.value);
        }
    }
    SettingsData read;
    EXPECT_NE(again.Read("", "Placement", read), 0);  // the subkey is its own group
    EXPECT_EQ(again.Read("", "Missing", read), ENOENT);

    const std::string file = ReadFile(File());
    // Numbers as a person writes them; digits meant as a text are marked so.
    EXPECT_NE(file.find("Trace=1\n"), std::string::npos) << file;
    EXPECT_NE(file.find("Largest=4294967295\n"), std::string::npos) << file;
    // The text "25" is stored as bare digits, just as a number is. The file does not keep the kind
    // apart; the caller chooses it by reading with Read or ReadNumber.
    EXPECT_NE(file.find("Digits=25\n"), std::string::npos) << file;
    EXPECT_NE(file.find("[Window]"), std::string::npos);
}

// The window's place goes into the file as plain numbers and comes back, a negative coordinate
// (a window on a screen left of the first) too: read as texts, they left every window at its
// default place.
TEST_F(QSettingsBackendTest, WindowPlacementComesBackFromTheFile) {
    WindowPlacement placement;
    placement.showCmd = 1;
    placement.left = -5;
    placement.top = 20;
    placement.right = 670;
    placement.bottom = 582;
    {
        CQSettingsBackend backend;
        CAppInfoBase settings(backend);
        ASSERT_EQ(WriteWindowPlacement(settings, placement), 0);
        ASSERT_EQ(backend.Flush(), 0);
    }
    std::filesystem::last_write_time(File(), std::filesystem::last_write_time(File()) - std::chrono::hours(1));
    EXPECT_NE(ReadFile(File()).find("top=20\n"), std::string::npos) << ReadFile(File());
    CQSettingsBackend again;
    CAppInfoBase settings(again);
    WindowPlacement read;
    ASSERT_TRUE(ReadWindowPlacement(settings, read));
    EXPECT_EQ(read.left, -5);
    EXPECT_EQ(read.top, 20);
    EXPECT_EQ(read.right, 670);
    EXPECT_EQ(read.bottom, 582);
}

// The hexadecimal form earlier versions wrote still reads as a number; a plain one is a text the
// settings read as a number where they expect one.
TEST_F(QSettingsBackendTest, OldNumbersReadAsNumbersAndPlainOrMalformedOnesAsTexts) {
    // The prefix counts in lower case only, and fewer than eight digits will do: 1f gives 31. No
    // digits, nine digits or a "g" leave the whole string a text. "string:" is taken off once and
    // the rest is not decoded again, so "string:dword:00000001" gives a text and not the number 1.
    const struct {
        const char* stored;
        SettingsData value;
    } cases[] = {
        {"dword:0000000A", DWORD{10}},
        {"dword:1f", DWORD{31}},
        {"dword:", std::string("dword:")},
        {"dword:123456789", std::string("dword:123456789")},
        {"dword:12g4", std::string("dword:12g4")},
        {"DWORD:00000001", std::string("DWORD:00000001")},
        {"1", std::string("1")},
        {"string:25", std::string("25")},
        {"string:dword:00000001", std::string("dword:00000001")},
    };
    for (const auto& c : cases) EXPECT_EQ(CQSettingsBackend::Decode(c.stored), c.value) << c.stored;

    WriteFile("[General]\nTrace=1\nLoaderFlags=dword:00000004\nCommandText2=a,b\n");
    CQSettingsBackend backend;
    SettingsData read;
    ASSERT_EQ(backend.Read("", "Trace", read), 0);
    EXPECT_EQ(read, SettingsData(std::string("1")));
    ASSERT_EQ(backend.Read("", "LoaderFlags", read), 0);
    EXPECT_EQ(read, SettingsData(DWORD{4}));
    // QSettings takes an unquoted comma in an INI value as a list separator, so the backend has to
    // join the parts into one text again.
    ASSERT_EQ(backend.Read("", "CommandText2", read), 0);
    EXPECT_EQ(read, SettingsData(std::string("a,b")));
}

TEST_F(QSettingsBackendTest, DamagedFileReadsAsClosedAndIsLeftAsItWas) {
    const std::string damaged = "[General]\nTrace=dword:00000001\n[broken\nPort=\xff\xfe\"\\\n";
    WriteFile(damaged);
    {
        CQSettingsBackend backend;
        EXPECT_FALSE(backend.IsOpen());
        SettingsData read;
        // The Trace line itself is well formed; its failing read shows that the file is refused as
        // a whole, not just from the broken line on.
        EXPECT_NE(backend.Read("", "Trace", read), 0);
        EXPECT_NE(backend.Write("", "Trace", DWORD{0}), 0);
        EXPECT_NE(backend.Flush(), 0);
    }
    // Compared after the block, so that anything written while the backend is destroyed would show
    // as well.
    EXPECT_EQ(ReadFile(File()), damaged);
}

TEST_F(QSettingsBackendTest, ModelSettingsSurviveARestart) {
    // Hexadecimal 64 is 100, which the model brings down to 25 instead of falling back to its
    // default of 10. The empty caption becomes "Macro 3": names in the file count from 1, indexes
    // in the model from 0.
    WriteFile("[General]\nFirmwareLoadRetryLimit=dword:00000064\nCommandCaption3=\n");
    {
        CQSettingsBackend backend;
        CModel model(backend, J3MachineFactory());
        model.LoadSettings();
        EXPECT_EQ(model.FirmwareLoadRetryLimit.Get(), 25u);
        EXPECT_EQ(model.CommandCaption.Get(2), "Macro 3");
        model.Port.Set("ttyACM0");
        model.LoadFpga.Set(2, 1);
        model.SaveSettings();
    }
    CQSettingsBackend backend;
    CModel model(backend, J3MachineFactory());
    model.LoadSettings();
    // Get would prove little here, as it gave 25 for the stored 100 above too. That is why m_saved
    // is compared for the two corrected settings.
    EXPECT_EQ(model.FirmwareLoadRetryLimit.m_saved, 25u);
    EXPECT_EQ(model.CommandCaption.m_saved[2], "Macro 3");
    EXPECT_EQ(model.Port.Get(), "ttyACM0");
    EXPECT_EQ(model.LoadFpga.Get(2), 1);
    // Nothing in this test sets the folder, so this is the default, inside the temporary home.
    EXPECT_EQ(model.FirmwareFolder.Get(), s_home + "/.local/share/Ulvanter/J3 Firmware");
}

TEST_F(QSettingsBackendTest, DamagedFileGivesTheModelItsDefaults) {
    WriteFile("[General]\nTrace=dword:00000001\n[broken\nPort=\xff\xfe\"\\\n");
    CQSettingsBackend backend;
    CModel model(backend, J3MachineFactory());
    model.LoadSettings();
    // The damaged file says 1 for Trace, so 0 shows that its readable line was not used either.
    EXPECT_EQ(model.Trace.Get(), 0);
    EXPECT_EQ(model.FirmwareLoadRetryLimit.Get(), 10u);
    EXPECT_EQ(model.Port.Get(), "");
}

}  // namespace

namespace {

TEST_F(QSettingsBackendTest, HandEditedPlainNumbersAreReadAsNumbers) {
    WriteFile("[General]\nTrace=1\nFirmwareLoadRetryLimit=100\nPort=12\n");
    CQSettingsBackend backend;
    CModel model(backend, J3MachineFactory());
    model.LoadSettings();
    EXPECT_EQ(model.Trace.Get(), 1);
    // The plain 100 ends at the same 25 as the hexadecimal form does in
    // ModelSettingsSurviveARestart.
    EXPECT_EQ(model.FirmwareLoadRetryLimit.Get(), 25u);
    EXPECT_EQ(model.Port.Get(), "12") << "a text setting keeps its digits as text";
}

}  // namespace
