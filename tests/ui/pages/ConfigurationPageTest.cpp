/*
 * Checks saving and restoring a unit's configuration, 4096 bytes of memory, through the page's
 * dialogs and a simulated unit. The dialog tests fill the memory directly, let a scripted file
 * dialog supply the path and run the message loop until the dialog hides. A tap on the connection
 * counts commands by prefix, "#ER" while saving and "#EW" while restoring, which lets a test step
 * in halfway through a transfer.
 */
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "text/StringTable.h"
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigSaveDlg.h"
#include "ui/ConfigurationPage.h"
#include "ui/pages/PageTestSupport.h"

namespace {

namespace fs = std::filesystem;

// The cases lie on both sides of the limit: 134 is refused, 135 and 136 are accepted, and 135 is
// refused again when the unit sits in its boot loader.
TEST(ConfigurationPageTest, ButtonsNeedRunningFirmwareFromMcu0135) {
    struct Case {
        WORD mcu;
        bool bootLoader;
        bool enabled;
    } cases[] = {{134, false, false}, {135, false, true}, {136, false, true}, {135, true, false}};
    for (const Case& c : cases) {
        // Each case gets a fresh unit, because revision and boot loader mode are fixed when it
        // connects.
        CSimUnitFixture unit;
        SimDeviceOptions options;
        options.startInBootLoader = c.bootLoader;
        SimRevisions revisions;
        revisions.mcu = c.mcu;
        ASSERT_TRUE(unit.Connect(options, revisions));
        CShownPage<CConfigurationPage> shown(unit);
        EXPECT_EQ(shown.page.SaveButton()->isEnabled(), c.enabled) << c.mcu << " " << c.bootLoader;
        EXPECT_EQ(shown.page.RestoreButton()->isEnabled(), c.enabled) << c.mcu << " " << c.bootLoader;
        EXPECT_EQ(shown.page.SaveButton()->toolTip().toStdString(), LoadString(IDS_TIP_SAVE_CONFIG));
        // Losing the unit greys them at once while the page is shown.
        unit.Model().FirmwareStatus.Set(CModelBase::FIRMWARE_UNKNOWN);
        EXPECT_FALSE(shown.page.SaveButton()->isEnabled());
    }
}

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.Connect());
        // Gives 1, 6, 11 and so on, wrapping to 0 at index 51. As 5 is odd, all 256 values occur
        // before the pattern repeats, so most shifted or misplaced blocks would be noticed.
        for (size_t i = 0; i < saved.size(); ++i) saved[i] = static_cast<std::uint8_t>(i * 5 + 1);
        std::string error;
        ASSERT_TRUE(unit.conn.device->Memory().Write(0, saved, error));
        folder = unit.home.Path() + "/backups";
        fs::create_directories(folder);
        // Drops what connecting reported, so the tests see only the dialog's own status texts.
        unit.f.frame.status.clear();
    }
    bool Saw(UINT id) const {
        const auto& s = unit.f.frame.status;
        return std::find(s.begin(), s.end(), LoadString(id)) != s.end();
    }
    // Shows a dialog as its page would and runs it to its end; its result.
    template <class D>
    int RunDialog(D& dialog, const std::function<void()>& whileRunning = {}) {
        // Shown without a nested loop of its own, so whileRunning starts right away and has to
        // pump messages itself to reach the middle of a transfer.
        dialog.show();
        if (whileRunning) whileRunning();
        EXPECT_TRUE(PumpUntil(unit, [&] { return !dialog.isVisible(); }));
        return dialog.result();
    }
    std::vector<std::uint8_t> UnitMemory() {
        auto bytes = unit.conn.device->Memory().Read(0, 4096);
        return {bytes.begin(), bytes.end()};
    }

    CSimUnitFixture unit;
    std::array<std::uint8_t, 4096> saved{};
    std::string folder;
    // With no path chosen beforehand it behaves as if the user had cancelled.
    CScriptedFileDialogs files;
};

TEST_F(ConfigDialogTest, CancelInTheFileDialogEndsAtOnceWithNoStatusAndNothingRead) {
    CShownPage<CConfigurationPage> shown(unit);
    CConfigSaveDlg dialog(unit.Model(), &shown.page, &files);
    // The dialogs return the Win32 values, 1 for IDOK and 2 for IDCANCEL; QDialog::Rejected would
    // be 0.
    EXPECT_EQ(RunDialog(dialog), 2);
    EXPECT_EQ(files.requests.size(), 1u);
    EXPECT_TRUE(unit.f.frame.status.empty());
    EXPECT_EQ(unit.conn.tap->CountPrefix("#ER"), 0);
}

TEST_F(ConfigDialogTest, CancelDuringSaveShowsCancelledAndWritesNoFile) {
    CShownPage<CConfigurationPage> shown(unit);
    const std::string path = folder + "/cancelled.J3Config";
    files.Choose(path);
    CConfigSaveDlg dialog(unit.Model(), &shown.page, &files);
    const int result = RunDialog(dialog, [&] {
        // Waits for four read commands, so that Cancel falls into a running save with some
        // progress shown.
        ASSERT_TRUE(PumpUntil(unit, [&] { return unit.conn.tap->CountPrefix("#ER") >= 4; }));
        EXPECT_TRUE(dialog.IsWaiting());
        EXPECT_GT(dialog.ProgressBar()->value(), 0);
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        EXPECT_TRUE(Saw(IDS_SAVE_CANCELLED)) << "at once";
    });
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(fs::exists(path));
    // Also rules out a partial file left under another name.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(dialog.IsWaiting());
}

// Save through the dialog, change the unit, restore through the dialog (answering No to the
// interrupt question on the way): the unit holds what was saved, and the folder followed.
TEST_F(ConfigDialogTest, SaveThenRestoreThroughTheDialogsWithNoToTheInterruptQuestion) {
    CShownPage<CConfigurationPage> shown(unit);
    const std::string path = folder + "/unit.J3Config";
    files.Choose(path);
    CConfigSaveDlg save(unit.Model(), &shown.page, &files);
    EXPECT_EQ(RunDialog(save), 1);
    EXPECT_NE(std::find(unit.f.frame.status.begin(), unit.f.frame.status.end(), "Configuration saved to " + path),
              unit.f.frame.status.end());
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(unit.Model().ConfigurationFolder.Get(), folder);

    std::array<std::uint8_t, 4096> other{};
    // Without overwriting the memory, the comparison at the end would pass even if the restore
    // wrote nothing.
    other.fill(0xA5);
    std::string error;
    ASSERT_TRUE(unit.conn.device->Memory().Write(0, other, error));
    files.Choose(path);
    // Queued in advance, because the question is asked and answered within the click on Cancel.
    unit.f.boxes.answers = {IDNO};
    CConfigRestoreDlg restore(unit.Model(), &shown.page, &files);
    const int result = RunDialog(restore, [&] {
        ASSERT_TRUE(PumpUntil(unit, [&] { return unit.conn.tap->CountPrefix("#EW") >= 3; }));
        EXPECT_EQ(files.requests.back().folder, folder) << "the open dialog starts in the saved file's folder";
        QTest::mouseClick(restore.CancelButton(), Qt::LeftButton);
        ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
        EXPECT_EQ(unit.f.boxes.shown[0].text, LoadString(IDS_CONFIRM_INTERRUPT_RESTORE));
        // After No the restore carries on, and RunDialog then waits for its normal end with result
        // 1.
        EXPECT_TRUE(restore.isVisible());
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Saw(IDS_CONFIG_RESTORED));
    EXPECT_EQ(unit.f.boxes.shown.size(), 1u) << "no cancel box after No";
    const auto memory = UnitMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), saved.begin()));
    // Once the restore is done there is nothing left to cancel, and the same button reads as
    // Close.
    EXPECT_EQ(restore.CancelButton()->text().toStdString(), LoadString(IDS_CLOSE));
}

}  // namespace
