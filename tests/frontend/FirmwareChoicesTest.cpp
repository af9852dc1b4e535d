/*
 * Checks the decisions behind a firmware page without sending anything: which rows can be ticked,
 * which files count as newer, which buttons are enabled, and which items each sending mode would
 * take. The larger part is a table of unit states, folder contents and ticked boxes, which one
 * parameterised test loads into a bench built around a real model and file set. The bench turns
 * per-item answers into short strings such as "MS0", so a whole row set is compared at once. The
 * remaining tests cover the texts shown to the user, the offer of release notes, and the rules for
 * accepting, warning about and storing a firmware folder.
 */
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
    // The two controllers have to be ruled out first, because whatever is left is treated as an
    // FPGA slot and its number is added to '0'. Slot 3 gives '3'; a slot above 9 would no longer
    // give a digit.
    if (item == FirmwareItem::Mcu) return 'M';
    if (item == FirmwareItem::Svga) return 'S';
    return static_cast<char>('0' + ItemSlot(item));
}

// A model and a file set made up from names, without a folder on disk or a unit.
struct CChoiceBench {
    // The order of these members matters: C++ initialises them as declared, and the model is built
    // from the settings, the files from the model, and the choices from both. Moving one above
    // something it uses would hand it an object that is not constructed yet.
    CMemorySettingsBackend settings;
    CModel model{settings, J3MachineFactory()};
    CFirmwareFilesJ3 files{&model};
    CFirmwareChoices choices{model, files};

    // Puts the model into the state that a contact with a unit would have left. Revisions are
    // plain numbers, with 136 standing for 01.36, and the array index is the FPGA slot.
    void Unit(DWORD status, CModelBase::ULVANTERDEVICE device, WORD mcu, WORD svga, std::array<WORD, 5> fpga) {
        // The cast lets the tables give the status as a bare number such as 0, 2 or 3. It is
        // stored through the test access, whereas the values below go through the ordinary Set.
        CObservableTestAccess::StoreSilently(model.FirmwareStatus, static_cast<CModelBase::FIRMWARESTATUS>(status));
        model.Device.Set(device);
        model.McuRevision.Set(mcu);
        model.SvgaRevision.Set(svga);
        for (size_t i = 0; i < 5; ++i) model.FpgaRevisions.Set(i, fpga[i]);
    }
    // Replaces the file set with the names given, separated by white space, so a name cannot
    // contain a blank here. Clearing first keeps files of an earlier call from counting. An empty
    // string leaves no files at all.
    void Folder(const std::string& names) {
        files.Clear();
        std::istringstream in(names);
        for (std::string name; in >> name;) files.Consider("/fw/" + name);
    }
    // Sets every box, not just those named: a letter that is absent unticks its box, so "M2"
    // leaves the MCU and slot 2 ticked and the rest off, and "" unticks them all. The order of the
    // letters does not matter here, unlike in the strings that Items returns.
    void Check(const std::string& items) {
        model.LoadMcu.Set(items.find('M') != std::string::npos);
        model.LoadSvga.Set(items.find('S') != std::string::npos);
        for (int slot = 0; slot < 5; ++slot)
            model.LoadFpga.Set(static_cast<size_t>(slot), items.find(char('0' + slot)) != std::string::npos);
    }
    // Asks the given predicate about each row and joins the letters of those it accepts. The
    // result follows row order, so expected strings must be written as a subsequence of "MS01234";
    // "0S" would never match even with the right items.
    template <class P>
    std::string Items(P&& pick) const {
        std::string out;
        for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
            if (pick(ItemAt(row))) out += Letter(ItemAt(row));
        return out;
    }
    // Asks about each item on its own, without looking at whether a button is enabled. That is why
    // a case can expect "M" here while it also expects sending not to be possible. No log line is
    // requested.
    std::string Sent(SendMode mode) const {
        return Items([&](FirmwareItem item) { return choices.ShouldSend(item, mode); });
    }
};

// Compared with the files in kAllFiles (102, 102, 103, 104, 105), only slot 0 is behind: 101 is
// lower than 102, while the other four are equal. Cases using both therefore expect '0' as the one
// newer slot. Changing a number here or a file name there shifts the expectations of many rows.
constexpr std::array<WORD, 5> kFpga{101, 102, 103, 104, 105};
// The four digits in a name are the revision it offers: "j3m0136.hex" offers 136 for the MCU and
// "j3f3_0104.bin" offers 104 for slot 3.
const char* const kAllFiles =
    "j3m0136.hex j3s0211.hex j3f0_0102.bin j3f1_0102.bin j3f2_0103.bin j3f3_0104.bin j3f4_0105.bin";

// One row of the decision table: the first two groups are the input, the last two the expected
// answers. The rows use designated initialisers, which C++ requires in declaration order, so
// reordering fields here breaks the table.
struct DecisionCase {
    const char* name;
    struct {
        DWORD status;
        CModelBase::ULVANTERDEVICE device;
        WORD mcu, svga;
        std::array<WORD, 5> fpga;
    } unit;
    struct {
        const char* folder;
        bool advanced;
        // Letters as taken by Check. They may name boxes that the page would keep disabled, which
        // is how the table shows that a tick alone does not get an item sent.
        const char* checked;
    } page;
    // Expected: what the page offers, and what each sending mode sends.
    struct {
        // Expected whether or not advanced mode is on: rows with advanced off still list boxes
        // here.
        const char* boxes;  // boxes that could be enabled
        // Compares revisions only, so it can list more than may be sent. With MCU 109 it is "MS0",
        // yet the newer mode sends just "M".
        const char* newer;
        // Three separate answers that need not agree. With nothing ticked in advanced mode,
        // sending is possible and new firmware can be sent, but the mode button is off.
        bool sendingPossible, sendNew, modeButton;
    } shown;
    struct {
        // What ShouldSend accepts per mode. It is not tied to the buttons: in
        // FpgaNewerWithoutSvgaFile the newer mode accepts slot 0 although sendNew is false.
        const char *all, *checked, *newer;
    } sent;
};

// Special revisions do not all compare as plain numbers. An installed 0 is below any file, and
// 9999 counts as older too, although 9999 is above 211. 0xFFFE does not: while the SVGA is
// loading, its file is not newer. An ordinary example is OnlyFpgaSlot3Newer, where slot 3 has 103
// against a file of 104 and the other items equal their files, so the newer mode sends "3".
const DecisionCase kDecisionCases[] = {
    // Not connected: nothing enabled; a unit of unknown status is sent the MCU by "Send All" and,
    // its revision being unknown, as newer; never unchecked.
    {.name = "NotConnected",
     .unit = {.status = 0, .device = CModelBase::NO_DEVICE, .mcu = 0, .svga = 0, .fpga = {}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "M", .newer = "MS01234", .sendingPossible = false, .sendNew = false, .modeButton = false},
     .sent = {.all = "M", .checked = "", .newer = "M"}},
    // The port lost after contact: the status falls to 0 while the revisions stay. "Send All" takes
    // everything; the checked and the newer items stay what they are (they were all sent).
    {.name = "StatusLostWithKnownRevisions",
     .unit = {.status = 0, .device = CModelBase::J3, .mcu = 136, .svga = 210, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "M2"},
     .shown = {.boxes = "MS01234", .newer = "S0", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "MS01234", .checked = "M2", .newer = "S0"}},
    // The boot loader waits, revision unknown: 0 is lower than any file's revision.
    {.name = "BootLoaderUnknownRevision",
     .unit = {.status = 2, .device = CModelBase::J3, .mcu = 0, .svga = 0, .fpga = {}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "M", .newer = "MS01234", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "M", .checked = "", .newer = "M"}},
    {.name = "BootLoaderCheckedMcu",
     .unit = {.status = 2, .device = CModelBase::J3, .mcu = 0, .svga = 0, .fpga = {}},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "MS01234"},
     .shown = {.boxes = "M", .newer = "MS01234", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "M", .checked = "M", .newer = "M"}},
    // Status 0 with an unknown revision and a J3 still named: buttons stay off.
    {.name = "StatusUnknownRevisionUnknown",
     .unit = {.status = 0, .device = CModelBase::J3, .mcu = 0, .svga = 0, .fpga = {}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "M", .newer = "MS01234", .sendingPossible = false, .sendNew = false, .modeButton = false},
     .sent = {.all = "M", .checked = "", .newer = "M"}},
    // MCU 109 cannot pass anything on to the SVGA controller.
    {.name = "Mcu109",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 109, .svga = 210, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "MS01234"},
     .shown = {.boxes = "M", .newer = "MS0", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "M", .checked = "M", .newer = "M"}},
    {.name = "Mcu110",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 110, .svga = 210, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "MS01234"},
     .shown = {.boxes = "MS01234", .newer = "MS0", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "MS01234", .checked = "MS01234", .newer = "MS0"}},
    // No SVGA controller: nothing for it or its slots unless the user checks the SVGA.
    {.name = "Svga9999SendAll",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 9999, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "MS", .newer = "S0", .sendingPossible = true, .sendNew = false, .modeButton = true},
     .sent = {.all = "M", .checked = "", .newer = ""}},
    {.name = "Svga9999Checked",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 9999, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "MS0"},
     .shown = {.boxes = "MS", .newer = "S0", .sendingPossible = true, .sendNew = false, .modeButton = true},
     .sent = {.all = "M", .checked = "MS", .newer = ""}},
    // An SVGA that is being loaded or not known yet keeps the FPGA boxes off.
    {.name = "SvgaUnknown",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 0, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "S01234"},
     .shown = {.boxes = "MS", .newer = "S0", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "MS", .checked = "S", .newer = "S"}},
    {.name = "SvgaLoading",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 0xFFFE, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = "01234"},
     .shown = {.boxes = "MS", .newer = "0", .sendingPossible = true, .sendNew = false, .modeButton = false},
     .sent = {.all = "MS", .checked = "", .newer = ""}},
    // An MCU that reports no revision counts as older than any file.
    {.name = "Mcu9999",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 9999, .svga = 211, .fpga = {102, 102, 103, 104, 105}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "MS01234", .newer = "M", .sendingPossible = false, .sendNew = false, .modeButton = false},
     .sent = {.all = "MS01234", .checked = "", .newer = "M"}},
    {.name = "NothingNewer",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 211, .fpga = {102, 102, 103, 104, 105}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "MS01234", .newer = "", .sendingPossible = true, .sendNew = false, .modeButton = true},
     .sent = {.all = "MS01234", .checked = "", .newer = ""}},
    {.name = "OnlyFpgaSlot3Newer",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 211, .fpga = {102, 102, 103, 103, 105}},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "MS01234", .newer = "3", .sendingPossible = true, .sendNew = true, .modeButton = true},
     .sent = {.all = "MS01234", .checked = "", .newer = "3"}},
    // Advanced mode: the mode button needs a box both checked and enabled.
    {.name = "AdvancedNothingChecked",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 211, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = true, .checked = ""},
     .shown = {.boxes = "MS01234", .newer = "0", .sendingPossible = true, .sendNew = true, .modeButton = false},
     .sent = {.all = "MS01234", .checked = "", .newer = "0"}},
    {.name = "AdvancedCheckedBoxDisabled",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 211, .fpga = kFpga},
     .page = {.folder = "j3m0136.hex", .advanced = true, .checked = "S01234"},
     .shown = {.boxes = "M", .newer = "", .sendingPossible = true, .sendNew = false, .modeButton = false},
     .sent = {.all = "M", .checked = "", .newer = ""}},
    // Another device answered: nothing goes, even the MCU.
    {.name = "UnexpectedDevice",
     .unit = {.status = 3, .device = CModelBase::MV3, .mcu = 136, .svga = 210, .fpga = kFpga},
     .page = {.folder = kAllFiles, .advanced = false, .checked = ""},
     .shown = {.boxes = "MS01234", .newer = "S0", .sendingPossible = false, .sendNew = false, .modeButton = false},
     .sent = {.all = "", .checked = "", .newer = ""}},
    // A folder without an MCU file disables both buttons, whatever else it holds.
    {.name = "NoMcuFile",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 135, .svga = 210, .fpga = kFpga},
     .page = {.folder = "j3s0211.hex j3f0_0102.bin", .advanced = false, .checked = ""},
     .shown = {.boxes = "S0", .newer = "S0", .sendingPossible = false, .sendNew = false, .modeButton = false},
     .sent = {.all = "S0", .checked = "", .newer = "S0"}},
    // Without an SVGA file the FPGA slots do not count for "Send All New Firmware".
    {.name = "FpgaNewerWithoutSvgaFile",
     .unit = {.status = 3, .device = CModelBase::J3, .mcu = 136, .svga = 210, .fpga = kFpga},
     .page = {.folder = "j3m0136.hex j3f0_0102.bin", .advanced = false, .checked = ""},
     .shown = {.boxes = "M0", .newer = "0", .sendingPossible = true, .sendNew = false, .modeButton = true},
     .sent = {.all = "M0", .checked = "", .newer = "0"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// DecisionCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class FirmwareDecisionTest : public ::testing::TestWithParam<DecisionCase> {};

// Builds a fresh bench for each row, so no ticks, files or revisions carry over from one case to
// the next. The box and newer strings are checked before the buttons, which helps to tell a wrong
// item decision from a wrong button rule.
TEST_P(FirmwareDecisionTest, EnablingAndItemsOfEachSendingMode) {
    const DecisionCase& c = GetParam();
    CChoiceBench b;
    b.Unit(c.unit.status, c.unit.device, c.unit.mcu, c.unit.svga, c.unit.fpga);
    b.Folder(c.page.folder);
    b.Check(c.page.checked);
    b.model.AdvancedMode.Set(c.page.advanced);

    EXPECT_EQ(b.Items([&](FirmwareItem i) { return b.choices.IsBoxEnabled(i); }), c.shown.boxes);
    EXPECT_EQ(b.Items([&](FirmwareItem i) { return b.choices.IsNewer(i); }), c.shown.newer);
    EXPECT_EQ(b.choices.IsSendingPossible(), c.shown.sendingPossible);
    EXPECT_EQ(b.choices.IsSendNewEnabled(), c.shown.sendNew);
    EXPECT_EQ(b.choices.IsModeButtonEnabled(), c.shown.modeButton);
    // The checked mode is the mode button in advanced mode; sending all, in normal mode.
    EXPECT_EQ(b.Sent(GetSendMode(true, false)), c.sent.all);
    EXPECT_EQ(b.Sent(SendMode::Checked), c.sent.checked);
    // With a first argument of false the result must be the newer mode whatever the second one is;
    // the table has rows with advanced mode both on and off, so both are exercised.
    EXPECT_EQ(b.Sent(GetSendMode(false, c.page.advanced)), c.sent.newer);
}

// GoogleTest accepts only letters, digits and underscores in these generated names and requires
// them to be unique, so a new row needs a name of that form that no other row uses.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareDecisionTest, ::testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both items are refused for the wrong device, but only the MCU's refusal fills in the line, so
// asking about all the items in turn reports the device once. The number in the text is the
// numeric value of the device.
TEST(FirmwareChoicesTest, UnexpectedDeviceNamesTheDeviceForTheLogOnlyForTheMcu) {
    CChoiceBench b;
    b.Unit(3, CModelBase::R6, 136, 210, kFpga);
    b.Folder(kAllFiles);
    std::string line;
    // The SVGA is asked first, while the line is still empty. After the MCU the string would
    // already hold text, and the check for an empty line could not show that the SVGA adds none.
    EXPECT_FALSE(b.choices.ShouldSend(FirmwareItem::Svga, SendMode::All, &line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(b.choices.ShouldSend(FirmwareItem::Mcu, SendMode::All, &line));
    EXPECT_EQ(line, "Unexpected device 4\n");
}

// Revisions become two digits, a point and two digits: 5 reads "00.05" and 1000 reads "10.00". The
// special values get words or marks instead: 0 is unknown, 9999 not available and 0xFFFE loading.
// On the available side, an item without a file reads "Missing" whatever is installed.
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
    // The loader kind names no slot, so whoever starts an FPGA load has to pass the slot number
    // beside it.
    EXPECT_EQ(ItemLoaderKind(FpgaItem(3)), CModel::LOADER_FPGA);
    EXPECT_EQ(ItemLoaderKind(FirmwareItem::Svga), CModel::LOADER_SVGA);
}

// The flag is the advanced mode setting, so one button changes both its text and its meaning with
// it. The tips for the boxes do not depend on the mode, and the FPGA tip does not name the slot.
TEST(FirmwareChoicesTest, ModeButtonAndBoxTexts) {
    EXPECT_EQ(ModeButtonText(false), "Send All Firmware to J3");
    EXPECT_EQ(ModeButtonTip(false), "Sends all firmware to J3, whether newer or not");
    EXPECT_EQ(ModeButtonText(true), "Send Checked Items to J3");
    EXPECT_EQ(ModeButtonTip(true), "Sends firmware for checked items, whether newer or not");
    EXPECT_EQ(LoadBoxTip(FirmwareItem::Mcu), "Load Microcontroller when Send Checked Items is clicked");
    EXPECT_EQ(LoadBoxTip(FirmwareItem::Svga), "Load SVGA controller when Send Checked Items is clicked");
    EXPECT_EQ(LoadBoxTip(FpgaItem(4)), "Load FPGA into SVGA controller when Send Checked Items is clicked");
}

// The offer follows stricter rules than the newer comparison. An MCU revision of 0 or 9999 counts
// as older than any file, yet neither leads to an offer here.
TEST(FirmwareChoicesTest, ReleaseNotesOfferedOnlyOutsideSubscriptionAndSend) {
    // Each case says where it differs from a J3 with MCU 01.35 and a folder of newer files.
    const struct {
        const char* name;
        int initialized = 1;
        DWORD status = 3;
        CModelBase::ULVANTERDEVICE device = CModelBase::J3;
        WORD mcu = 135;
        const char* folder = kAllFiles;
        bool subscribing = false, sending = false;
        // This field has no default of its own, and a case that left it out would silently expect
        // false, so each case states it.
        bool offered;
    } cases[] = {
        {.name = "newer MCU", .offered = true},
        {.name = "while subscribing", .subscribing = true, .offered = false},
        {.name = "while sending", .sending = true, .offered = false},
        {.name = "before the frame is initialised", .initialized = 0, .offered = false},
        {.name = "boot loader, revision unknown", .status = 2, .mcu = 0, .offered = false},
        {.name = "MCU not available", .mcu = 9999, .offered = false},
        {.name = "another device", .device = CModelBase::MV3, .offered = false},
        {.name = "nothing newer", .mcu = 136, .folder = "j3m0136.hex", .offered = false},
        // Newer files are offered even when the folder lacks the MCU file sending needs.
        {.name = "newer SVGA, no MCU file", .mcu = 136, .folder = "j3s0211.hex", .offered = true},
    };
    for (const auto& c : cases) {
        CChoiceBench b;
        b.model.Initialized.Set(c.initialized);
        // The SVGA is fixed at 210, so the cases with the full folder also have a newer SVGA (211)
        // and slot 0. The "nothing newer" case therefore has to shrink the folder to the MCU file
        // as well as raise the MCU to 136.
        b.Unit(c.status, c.device, c.mcu, 210, kFpga);
        b.Folder(c.folder);
        EXPECT_EQ(b.choices.ShouldOfferReleaseNotes(c.subscribing, c.sending), c.offered) << c.name;
    }
}

// An empty result means that nothing is to be changed; a value is the folder to store. Blanks,
// tabs and line ends are removed from both ends before the comparison, while a blank inside the
// path is kept. A path that differs only in letter case counts as the same folder.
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
    // The two rules are independent: the path above keeps its outer blanks, and this one is still
    // dropped for differing only in case.
    EXPECT_EQ(ChosenFolder("/Y", "/y"), std::nullopt);
}

// A folder that was gone read "does not contain required J3 firmware files", which sends the
// user looking for files in a folder that is not there.
TEST(FirmwareFolderRulesTest, WarningSaysWhatIsWrongWithTheFolder) {
    CTempFolder home;
    // The file has no content, so the folder passes on the file's name alone; whether the image
    // can be used is not part of this warning.
    home.Write("j3m0136.hex", "");
    const std::string kFix = "\r\nor navigate to a folder containing J3 firmware files";
    // A single name of 300 characters is longer than the 255 that common file systems allow, so
    // reading it fails with ENAMETOOLONG. That gives a read error without changing any
    // permissions, and one distinct from a folder that is not there.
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
    // The table above only builds path strings, so it is enough to create this folder before the
    // scans begin. "gone" must never be created, or its case would turn into the one without an
    // MCU file.
    std::filesystem::create_directory(home / "empty");
    CChoiceBench b;
    for (const auto& c : cases) {
        // One bench serves all the cases, so each scan has to drop what the previous one found.
        // The first case finds an MCU file; if that stayed, the later folders would give no
        // warning.
        b.files.Scan(c.folder);
        EXPECT_EQ(FirmwareFolderWarning(b.files, "J3"), c.warning) << c.name;
    }
}

// Storing the folder must notify subscribers exactly when the path really changes. A change of
// letter case alone returns false, sends nothing and keeps the old spelling in the model.
TEST(FirmwareFolderRulesTest, ApplyFiresOnlyForARealChange) {
    CChoiceBench b;
    struct CCounter final : CWindow {
        int folderChanges = 0;
        LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
            // The comparison adds 1 for the folder message and 0 for any other.
            folderChanges += msg == WM_FIRMWARE_FOLDER;
            return 0;
        }
    } counter;
    b.model.FirmwareFolder.Set("/data/J3 Firmware");
    b.model.FirmwareFolder.Subscribe(counter.GetHwnd());
    // Starts the count after subscribing, so that anything delivered during the setup cannot be
    // taken for a change.
    counter.folderChanges = 0;
    EXPECT_FALSE(ApplyFirmwareFolder(b.model, "/DATA/j3 firmware"));
    EXPECT_EQ(counter.folderChanges, 0);
    EXPECT_EQ(b.model.FirmwareFolder.Get(), "/data/J3 Firmware");
    EXPECT_TRUE(ApplyFirmwareFolder(b.model, "/data/other"));
    // No message loop runs between the call and this check, so the notice has to reach the window
    // before ApplyFirmwareFolder returns.
    EXPECT_EQ(counter.folderChanges, 1);
    EXPECT_EQ(b.model.FirmwareFolder.Get(), "/data/other");
    // The counter is declared after the bench and so is destroyed before it. Unsubscribing here
    // keeps the model from holding the handle of a window that no longer exists.
    b.model.FirmwareFolder.Unsubscribe(counter.GetHwnd());
}

}  // namespace
