#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "files/FirmwareFiles.h"
#include "frontend/FirmwareChoices.h"
#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/SettingsBackend.h"
#include "support/ObservableTestAccess.h"
#include "support/TempFolder.h"

namespace {

// Items written as one letter each: M (MCU), S (SVGA), 0-4 (FPGA slots).
char Letter(FirmwareItem item) {
    if (item == FirmwareItem::Mcu) return 'M';
    if (item == FirmwareItem::Svga) return 'S';
    return static_cast<char>('0' + ItemSlot(item));
}

// A model and a file set made up from names, without a folder on disk or a unit.
struct CChoiceBench {
    CMemorySettingsBackend settings;
    CModel model{settings, J3MachineFactory()};
    CFirmwareFilesJ3 files{&model};
    CFirmwareChoices choices{model, files};

    void Unit(DWORD status, CModelBase::ULVANTERDEVICE device, WORD mcu, WORD svga, std::array<WORD, 5> fpga) {
        CObservableTestAccess::StoreSilently(model.FirmwareStatus, static_cast<CModelBase::FIRMWARESTATUS>(status));
        model.Device.Set(device);
        model.McuRevision.Set(mcu);
        model.SvgaRevision.Set(svga);
        for (size_t i = 0; i < 5; ++i) model.FpgaRevisions.Set(i, fpga[i]);
    }
    void Folder(const std::string& names) {
        files.Clear();
        std::istringstream in(names);
        for (std::string name; in >> name;) files.Consider("/fw/" + name);
    }
    void Check(const std::string& items) {
        model.LoadMcu.Set(items.find('M') != std::string::npos);
        model.LoadSvga.Set(items.find('S') != std::string::npos);
        for (int slot = 0; slot < 5; ++slot)
            model.LoadFpga.Set(static_cast<size_t>(slot), items.find(char('0' + slot)) != std::string::npos);
    }
    template <class P>
    std::string Items(P&& pick) const {
        std::string out;
        for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
            if (pick(ItemAt(row))) out += Letter(ItemAt(row));
        return out;
    }
    std::string Sent(SendMode mode) const {
        return Items([&](FirmwareItem item) { return choices.ShouldSend(item, mode); });
    }
};

constexpr std::array<WORD, 5> kFpga{101, 102, 103, 104, 105};
const char* const kAllFiles =
    "j3m0136.hex j3s0211.hex j3f0_0102.bin j3f1_0102.bin j3f2_0103.bin j3f3_0104.bin j3f4_0105.bin";

struct DecisionCase {
    const char* name;
    DWORD status;
    CModelBase::ULVANTERDEVICE device;
    WORD mcu, svga;
    std::array<WORD, 5> fpga;
    const char* folder;
    bool advanced;
    const char* checked;
    // Expected:
    const char* boxes;  // boxes that could be enabled
    const char* newer;
    bool sendingPossible, sendNew, modeButton;
    const char *sendAll, *sendChecked, *sendNewer;
};

const DecisionCase kDecisionCases[] = {
    // Not connected: nothing enabled; a unit of unknown status is sent the MCU by "Send All" and,
    // its revision being unknown, as newer; never unchecked.
    {"NotConnected",
     0,
     CModelBase::NO_DEVICE,
     0,
     0,
     {},
     kAllFiles,
     false,
     "",
     "M",
     "MS01234",
     false,
     false,
     false,
     "M",
     "",
     "M"},
    // The port lost after contact: the status falls to 0 while the revisions stay. "Send All" takes
    // everything; the checked and the newer items stay what they are (they were all sent).
    {"StatusLostWithKnownRevisions", 0, CModelBase::J3, 136, 210, kFpga, kAllFiles, true, "M2", "MS01234", "S0", true,
     true, true, "MS01234", "M2", "S0"},
    // The boot loader waits, revision unknown: 0 is lower than any file's revision.
    {"BootLoaderUnknownRevision",
     2,
     CModelBase::J3,
     0,
     0,
     {},
     kAllFiles,
     false,
     "",
     "M",
     "MS01234",
     true,
     true,
     true,
     "M",
     "",
     "M"},
    {"BootLoaderCheckedMcu",
     2,
     CModelBase::J3,
     0,
     0,
     {},
     kAllFiles,
     true,
     "MS01234",
     "M",
     "MS01234",
     true,
     true,
     true,
     "M",
     "M",
     "M"},
    // Status 0 with an unknown revision and a J3 still named: buttons stay off.
    {"StatusUnknownRevisionUnknown",
     0,
     CModelBase::J3,
     0,
     0,
     {},
     kAllFiles,
     false,
     "",
     "M",
     "MS01234",
     false,
     false,
     false,
     "M",
     "",
     "M"},
    // MCU 109 cannot pass anything on to the SVGA controller.
    {"Mcu109", 3, CModelBase::J3, 109, 210, kFpga, kAllFiles, true, "MS01234", "M", "MS0", true, true, true, "M", "M",
     "M"},
    {"Mcu110", 3, CModelBase::J3, 110, 210, kFpga, kAllFiles, true, "MS01234", "MS01234", "MS0", true, true, true,
     "MS01234", "MS01234", "MS0"},
    // No SVGA controller: nothing for it or its slots unless the user checks the SVGA.
    {"Svga9999SendAll", 3, CModelBase::J3, 136, 9999, kFpga, kAllFiles, false, "", "MS", "S0", true, false, true, "M",
     "", ""},
    {"Svga9999Checked", 3, CModelBase::J3, 136, 9999, kFpga, kAllFiles, true, "MS0", "MS", "S0", true, false, true, "M",
     "MS", ""},
    // An SVGA that is being loaded or not known yet keeps the FPGA boxes off.
    {"SvgaUnknown", 3, CModelBase::J3, 136, 0, kFpga, kAllFiles, true, "S01234", "MS", "S0", true, true, true, "MS",
     "S", "S"},
    {"SvgaLoading", 3, CModelBase::J3, 136, 0xFFFE, kFpga, kAllFiles, true, "01234", "MS", "0", true, false, false,
     "MS", "", ""},
    // An MCU that reports no revision counts as older than any file.
    {"Mcu9999",
     3,
     CModelBase::J3,
     9999,
     211,
     {102, 102, 103, 104, 105},
     kAllFiles,
     false,
     "",
     "MS01234",
     "M",
     false,
     false,
     false,
     "MS01234",
     "",
     "M"},
    {"NothingNewer",
     3,
     CModelBase::J3,
     136,
     211,
     {102, 102, 103, 104, 105},
     kAllFiles,
     false,
     "",
     "MS01234",
     "",
     true,
     false,
     true,
     "MS01234",
     "",
     ""},
    {"OnlyFpgaSlot3Newer",
     3,
     CModelBase::J3,
     136,
     211,
     {102, 102, 103, 103, 105},
     kAllFiles,
     false,
     "",
     "MS01234",
     "3",
     true,
     true,
     true,
     "MS01234",
     "",
     "3"},
    // Advanced mode: the mode button needs a box both checked and enabled.
    {"AdvancedNothingChecked", 3, CModelBase::J3, 136, 211, kFpga, kAllFiles, true, "", "MS01234", "0", true, true,
     false, "MS01234", "", "0"},
    {"AdvancedCheckedBoxDisabled", 3, CModelBase::J3, 136, 211, kFpga, "j3m0136.hex", true, "S01234", "M", "", true,
     false, false, "M", "", ""},
    // Another device answered: nothing goes, even the MCU.
    {"UnexpectedDevice", 3, CModelBase::MV3, 136, 210, kFpga, kAllFiles, false, "", "MS01234", "S0", false, false,
     false, "", "", ""},
    // A folder without an MCU file disables both buttons, whatever else it holds.
    {"NoMcuFile", 3, CModelBase::J3, 135, 210, kFpga, "j3s0211.hex j3f0_0102.bin", false, "", "S0", "S0", false, false,
     false, "S0", "", "S0"},
    // Without an SVGA file the FPGA slots do not count for "Send All New Firmware".
    {"FpgaNewerWithoutSvgaFile", 3, CModelBase::J3, 136, 210, kFpga, "j3m0136.hex j3f0_0102.bin", false, "", "M0", "0",
     true, false, true, "M0", "", "0"},
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class FirmwareDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(FirmwareDecisionTest, EnablingAndItemsOfEachSendingMode) {
    const DecisionCase& c = GetParam();
    CChoiceBench b;
    b.Unit(c.status, c.device, c.mcu, c.svga, c.fpga);
    b.Folder(c.folder);
    b.Check(c.checked);
    b.model.AdvancedMode.Set(c.advanced);

    EXPECT_EQ(b.Items([&](FirmwareItem i) { return b.choices.IsBoxEnabled(i); }), c.boxes);
    EXPECT_EQ(b.Items([&](FirmwareItem i) { return b.choices.IsNewer(i); }), c.newer);
    EXPECT_EQ(b.choices.IsSendingPossible(), c.sendingPossible);
    EXPECT_EQ(b.choices.IsSendNewEnabled(), c.sendNew);
    EXPECT_EQ(b.choices.IsModeButtonEnabled(), c.modeButton);
    // The checked mode is the mode button in advanced mode; sending all, in normal mode.
    EXPECT_EQ(b.Sent(GetSendMode(true, false)), c.sendAll);
    EXPECT_EQ(b.Sent(SendMode::Checked), c.sendChecked);
    EXPECT_EQ(b.Sent(GetSendMode(false, c.advanced)), c.sendNewer);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareDecisionTest, ::testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmwareChoicesTest, UnexpectedDeviceNamesTheDeviceForTheLogOnlyForTheMcu) {
    CChoiceBench b;
    b.Unit(3, CModelBase::R6, 136, 210, kFpga);
    b.Folder(kAllFiles);
    std::string line;
    EXPECT_FALSE(b.choices.ShouldSend(FirmwareItem::Svga, SendMode::All, &line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(b.choices.ShouldSend(FirmwareItem::Mcu, SendMode::All, &line));
    EXPECT_EQ(line, "Unexpected device 4\n");
}

TEST(FirmwareChoicesTest, RowTextsForInstalledAndAvailable) {
    CChoiceBench b;
    b.Unit(3, CModelBase::J3, 9999, 0xFFFE, {0, 1000, 5, 102, 9999});
    b.Folder("j3m0136.hex j3f1_1000.bin j3f2_0005.bin");
    const struct {
        FirmwareItem item;
        const char* installed;
        const char* available;
    } rows[] = {
        {FirmwareItem::Mcu, " N/A ", "01.36"}, {FirmwareItem::Svga, "Loading", "Missing"},
        {FpgaItem(0), "??.??", "Missing"},     {FpgaItem(1), "10.00", "10.00"},
        {FpgaItem(2), "00.05", "00.05"},       {FpgaItem(3), "01.02", "Missing"},
        {FpgaItem(4), " N/A ", "Missing"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(b.choices.InstalledText(r.item), r.installed) << ItemRowName(r.item);
        EXPECT_EQ(b.choices.AvailableText(r.item), r.available) << ItemRowName(r.item);
    }
    EXPECT_EQ(ItemRowName(FpgaItem(3)), "FPGA 3");
    EXPECT_EQ(ItemLoaderKind(FpgaItem(3)), CModel::LOADER_FPGA);
    EXPECT_EQ(ItemLoaderKind(FirmwareItem::Svga), CModel::LOADER_SVGA);
}

TEST(FirmwareChoicesTest, ModeButtonAndBoxTexts) {
    EXPECT_EQ(ModeButtonText(false), "Send All Firmware to J3");
    EXPECT_EQ(ModeButtonTip(false), "Sends all firmware to J3, whether newer or not");
    EXPECT_EQ(ModeButtonText(true), "Send Checked Items to J3");
    EXPECT_EQ(ModeButtonTip(true), "Sends firmware for checked items, whether newer or not");
    EXPECT_EQ(LoadBoxTip(FirmwareItem::Mcu), "Load Microcontroller when Send Checked Items is clicked");
    EXPECT_EQ(LoadBoxTip(FirmwareItem::Svga), "Load SVGA controller when Send Checked Items is clicked");
    EXPECT_EQ(LoadBoxTip(FpgaItem(4)), "Load FPGA into SVGA controller when Send Checked Items is clicked");
}

TEST(FirmwareChoicesTest, ReleaseNotesOfferedOnlyOutsideSubscriptionAndSend) {
    const struct {
        const char* name;
        int initialized;
        DWORD status;
        CModelBase::ULVANTERDEVICE device;
        WORD mcu;
        const char* folder;
        bool subscribing, sending, offered;
    } cases[] = {
        {"newer MCU", 1, 3, CModelBase::J3, 135, kAllFiles, false, false, true},
        {"while subscribing", 1, 3, CModelBase::J3, 135, kAllFiles, true, false, false},
        {"while sending", 1, 3, CModelBase::J3, 135, kAllFiles, false, true, false},
        {"before the frame is initialised", 0, 3, CModelBase::J3, 135, kAllFiles, false, false, false},
        {"boot loader, revision unknown", 1, 2, CModelBase::J3, 0, kAllFiles, false, false, false},
        {"MCU not available", 1, 3, CModelBase::J3, 9999, kAllFiles, false, false, false},
        {"another device", 1, 3, CModelBase::MV3, 135, kAllFiles, false, false, false},
        {"nothing newer", 1, 3, CModelBase::J3, 136, "j3m0136.hex", false, false, false},
        // Newer files are offered even when the folder lacks the MCU file sending needs.
        {"newer SVGA, no MCU file", 1, 3, CModelBase::J3, 136, "j3s0211.hex", false, false, true},
    };
    for (const auto& c : cases) {
        CChoiceBench b;
        b.model.Initialized.Set(c.initialized);
        b.Unit(c.status, c.device, c.mcu, 210, kFpga);
        b.Folder(c.folder);
        EXPECT_EQ(b.choices.ShouldOfferReleaseNotes(c.subscribing, c.sending), c.offered) << c.name;
    }
}

TEST(FirmwareFolderRulesTest, TypedFolderIsTrimmedAndComparedWithoutCase) {
    const struct {
        const char* typed;
        const char* current;
        std::optional<std::string> applied;
    } cases[] = {
        {"/home/tech/fw  \t", "/home/tech/old", "/home/tech/fw"},
        {"  \t/home/tech/fw\r\n", "/home/tech/old", "/home/tech/fw"},
        {"/HOME/Tech/FW", "/home/tech/fw", std::nullopt},
        {"/home/tech/fw   ", "/home/tech/fw", std::nullopt},
        {"/home/tech/fw2", "/home/tech/fw", "/home/tech/fw2"},
        {"/home/tech/a b", "/home/tech/a", "/home/tech/a b"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderFromEdit(c.typed, c.current), c.applied) << c.typed;
    // A folder picked in the browser is taken as it is, but the same letter-case rule holds.
    EXPECT_EQ(ChosenFolder(" /x ", "/y"), std::optional<std::string>(" /x "));
    EXPECT_EQ(ChosenFolder("/Y", "/y"), std::nullopt);
}

// A folder that was gone read "does not contain required J3 firmware files", which sends the
// user looking for files in a folder that is not there.
TEST(FirmwareFolderRulesTest, WarningSaysWhatIsWrongWithTheFolder) {
    CTempFolder home;
    home.Write("j3m0136.hex", "");
    const std::string kFix = "\r\nor navigate to a folder containing J3 firmware files";
    const std::string tooLong = home / std::string(300, 'x');
    const struct {
        const char* name;
        std::string folder;
        std::string warning;
    } cases[] = {
        {"with an MCU file", home.Path(), ""},
        {"gone", home / "gone",
         "The firmware folder \"" + (home / "gone") +
             "\" does not exist\r\nClick \"Copy new files from Ulvanter\" "
             "to create it" +
             kFix},
        {"a file", home / "j3m0136.hex",
         "The firmware folder \"" + (home / "j3m0136.hex") +
             "\" does not exist\r\nClick \"Copy new files from Ulvanter\" to create it" + kFix},
        {"unreadable", tooLong,
         "The firmware folder cannot be read: " + tooLong +
             ": File name too long (ENAMETOOLONG)\r\nCheck its "
             "permissions" +
             kFix},
        {"without an MCU file", home / "empty", FormatMissingFirmwareText("J3")},
    };
    std::filesystem::create_directory(home / "empty");
    CChoiceBench b;
    for (const auto& c : cases) {
        b.files.Scan(c.folder);
        EXPECT_EQ(FirmwareFolderWarning(b.files, "J3"), c.warning) << c.name;
    }
}

TEST(FirmwareFolderRulesTest, ApplyFiresOnlyForARealChange) {
    CChoiceBench b;
    struct CCounter final : CWindow {
        int folderChanges = 0;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
            folderChanges += msg == WM_FIRMWARE_FOLDER;
            return 0;
        }
    } counter;
    b.model.FirmwareFolder.Set("/data/J3 Firmware");
    b.model.FirmwareFolder.Subscribe(counter.GetHwnd());
    counter.folderChanges = 0;
    EXPECT_FALSE(ApplyFirmwareFolder(b.model, "/DATA/j3 firmware"));
    EXPECT_EQ(counter.folderChanges, 0);
    EXPECT_EQ(b.model.FirmwareFolder.Get(), "/data/J3 Firmware");
    EXPECT_TRUE(ApplyFirmwareFolder(b.model, "/data/other"));
    EXPECT_EQ(counter.folderChanges, 1);
    EXPECT_EQ(b.model.FirmwareFolder.Get(), "/data/other");
    b.model.FirmwareFolder.Unsubscribe(counter.GetHwnd());
}

}  // namespace
