/*
 * Tests the firmware page against a simulated unit, a temporary firmware folder and scripted
 * dialogs, without the main frame. The fixture's top window stands in for the frame: it collects
 * the page's status lines, hands them back to the page's log and counts the commands posted to it.
 * A test usually fills the folder, connects the unit, shows the page and runs the loop until idle,
 * since contact with the unit goes on after the showing returns. What is checked is the labels and
 * buttons on one side and the model's values on the other.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/PagesFixture.h"
#include "frontend/ProgramLines.h"
#include "support/FirmwareFolderFixture.h"
#include "support/ModelFixture.h"
#include "support/ObservableTestAccess.h"
#include "support/RecordingWindow.h"
#include "support/SimUnitConnection.h"
#include "ui/FirmwarePage.h"
#include "ui/FrameCommands.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

namespace {

// An empty log gives one empty line, not an empty list.
std::vector<std::string> Lines(const CRichEditCtrlContext* log) {
    std::vector<std::string> lines;
    for (const QString& line : log->toPlainText().split('\n')) lines.push_back(FromQt(line));
    return lines;
}
// Lines after their "hh:mm:ss " time.
std::vector<std::string> TimedLines(const CRichEditCtrlContext* log) {
    // The time is known by its colons at 2 and 5 and the space at 8. Lines without one are
    // dropped, such as the two the page writes first, and so is a line that holds nothing but the
    // time.
    std::vector<std::string> lines;
    for (const std::string& line : Lines(log))
        if (line.size() > 9 && line[2] == ':' && line[5] == ':' && line[8] == ' ') lines.push_back(line.substr(9));
    return lines;
}
// Counts whole entries, not parts of them: a text of several lines is one entry in the status
// list, but several in the log's lines.
size_t Count(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// Sent as one status text with its line breaks inside, so it is compared whole with an entry of
// the status list.
const std::string kMissing =
    "Firmware folder does not contain required J3 firmware files\r\nClick \"Copy new files from Ulvanter\"\r\nor "
    "navigate to a folder containing J3 firmware files";

// Browse and Copy as a test answers them.
class CScriptedDialogs final : public IFirmwarePageDialogs {
public:
    std::string PickFolder(QWidget*, const std::string& title, const std::string& current) override {
        return pick(title, current);
    }
    int RunCopyDialog(CModel& model, QWidget* page) override { return copy(model, page); }

    // Unless a test puts in its own answer, browsing picks no folder and the copy returns 2.
    std::function<std::string(const std::string&, const std::string&)> pick = [](auto&, auto&) { return ""; };
    std::function<int(CModel&, QWidget*)> copy = [](CModel&, QWidget*) { return 2; };
};

// The page as the tab view holds it: its window's parent plays the main frame, which puts the
// status lines into the page's log while it is shown; the model's window routes the machines.
class FirmwarePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps each status line before passing it on, so the list also holds those that came
        // while the page was hidden. The page is tested for null because the window can get
        // messages before a test has made one.
        top.onMessage = [this](UINT msg, WPARAM, LPARAM lParam) {
            if (msg == WM_STATUS_LINE) {
                status.push_back(TextFromLParam(lParam));
                if (page && page->IsPageShown()) SendTextMessage(page->GetHwnd(), WM_PAGE_LOG, status.back());
            }
            if (msg == WM_COMMAND) ++commands;
        };
        // Both values are set before any page exists, so a test starts with an empty folder and a
        // model that counts as initialized.
        f.model->FirmwareFolder.Set(folder.Path());
        f.model->Initialized.Set(1);
    }
    void TearDown() override {
        // The page is hidden before it is destroyed, while the model, the top window and the
        // dialogs it was given still live.
        if (page) page->PageHidden();
        page.reset();
    }
    // Made at the first call, so a test can prepare the folder, the unit and the model before the
    // page sees them. Later calls give the same page.
    CFirmwarePage& Page() {
        if (!page) {
            page = std::make_unique<CFirmwarePage>(*f.model, nullptr, &dialogs);
            // The parent has to be in place before the page is shown; the status lines sent during
            // the showing go to it.
            SetParent(page->GetHwnd(), top.GetHwnd());
        }
        return *page;
    }
    CFirmwarePage& Show() {
        Page().PageShown();
        return *page;
    }
    // Files one revision above what the simulated unit reports for the MCU, the SVGA, FPGA 0
    // and FPGA 2, and FPGA 3 as the unit has it.
    void NewerFolder() {
        folder.Mcu("j3m0136.hex", "01.36");
        folder.Svga("j3s0211.hex", "02.11");
        folder.Fpga("j3f0_0102.bin", 0, "01.02");
        folder.Fpga("j3f2_0104.bin", 2, "01.04");
        folder.Fpga("j3f3_0104.bin", 3, "01.04");
    }

    // The unit is built on the model fixture and the page uses the model and the dialogs, so they
    // are declared in this order; destruction runs backwards and takes the page first.
    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFolderFixture folder;
    CRecordingWindow top;
    CScriptedDialogs dialogs;
    std::vector<std::string> status;
    int commands = 0;
    std::unique_ptr<CFirmwarePage> page;
};

TEST_F(FirmwarePageTest, LayoutTextsTipsAndTheTwoFirstLines) {
    CFirmwarePage& p = Page();
    EXPECT_EQ(p.Title(), "Firmware");
    EXPECT_EQ(p.HelpTopic(), "Firmware.htm");
    // The page has not been shown yet, so these lines come from its construction. They are
    // compared whole and therefore carry no time.
    const std::vector<std::string> log = Lines(p.Log());
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], GetProgramRevisionLine());
    EXPECT_EQ(log[1], GetOsVersionText());
    EXPECT_TRUE(p.Log()->isReadOnly());

    std::vector<std::string> groups;
    // The boxes are found in the order of the child tree, so the comparison holds their order as
    // well as their titles.
    for (const QGroupBox* g : p.findChildren<QGroupBox*>()) groups.push_back(FromQt(g->title()));
    EXPECT_EQ(groups, (std::vector<std::string>{"Folder Location", "Check for New Files", "Firmware Revisions",
                                                "Activity Log"}));
    const struct {
        QWidget* control;
        const char* text;
        const char* tip;
    } controls[] = {
        {p.DefaultButton(), "&Default", "Choose ~/.local/share/Ulvanter/J3 Firmware folder"},
        {p.BrowseButton(), "&Browse...", "Browse for a different firmware folder"},
        {p.CheckRevisionsButton(), "Check &Revisions",
         "Compare revisions installed in J3 with available revisions in firmware folder"},
        {p.CopyButton(), "&Copy New Files from Ulvanter", "Get new firmware from Ulvanter file server"},
        {p.SendNewButton(), "&Send All New Firmware to J3", "Send only newer firmware to J3"},
        {p.ModeButton(), "Send &All Firmware to J3", "Sends all firmware to J3, whether newer or not"},
    };
    for (const auto& c : controls) {
        // The cast is unchecked: each control in the table above has to be a push button.
        EXPECT_EQ(FromQt(static_cast<QPushButton*>(c.control)->text()), c.text);
        EXPECT_EQ(FromQt(c.control->toolTip()), c.tip) << c.text;
    }
    EXPECT_EQ(FromQt(p.LoadBox(FirmwareItem::Mcu)->toolTip()),
              "Load Microcontroller when Send Checked Items is clicked");
    EXPECT_EQ(FromQt(p.LoadBox(FirmwareItem::Svga)->toolTip()),
              "Load SVGA controller when Send Checked Items is clicked");
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_EQ(FromQt(p.LoadBox(FpgaItem(slot))->toolTip()),
                  "Load FPGA into SVGA controller when Send Checked Items is clicked");
    EXPECT_EQ(p.FolderEdit()->maxLength(), 260);
    std::vector<std::string> heads;
    for (const QLabel* l : p.findChildren<QLabel*>()) heads.push_back(FromQt(l->text()));
    // Each heading must occur exactly once, which also catches a row that was built twice.
    for (const char* head : {"&Local folder for firmware files:", "Installed in J3", "Available", "Load", "MCU", "SVGA",
                             "FPGA 0", "FPGA 4"})
        EXPECT_EQ(Count(heads, head), 1u) << head;
}

TEST_F(FirmwarePageTest, ShowingFillsTheRowsAndAdvancedModeShowsTheBoxes) {
    NewerFolder();
    unit.Connect();
    CFirmwarePage& p = Show();
    // The installed revisions come from the contact that the showing starts, so the labels are
    // read only after it has ended.
    ASSERT_TRUE(f.RunUntilIdle());
    // The rows cover a newer file, a slot without a file, which reads "Missing", and FPGA 3, whose
    // file equals what is installed.
    const struct {
        FirmwareItem item;
        const char* installed;
        const char* available;
    } rows[] = {{FirmwareItem::Mcu, "01.35", "01.36"},
                {FirmwareItem::Svga, "02.10", "02.11"},
                {FpgaItem(0), "01.01", "01.02"},
                {FpgaItem(1), "01.02", "Missing"},
                {FpgaItem(3), "01.04", "01.04"}};
    for (const auto& r : rows) {
        EXPECT_EQ(FromQt(p.InstalledLabel(r.item)->text()), r.installed) << ItemRowName(r.item);
        EXPECT_EQ(FromQt(p.AvailableLabel(r.item)->text()), r.available) << ItemRowName(r.item);
    }
    EXPECT_TRUE(p.SendNewButton()->isEnabled());
    EXPECT_TRUE(p.ModeButton()->isEnabled());
    // Normal mode: no Load column.
    EXPECT_TRUE(p.LoadHeader()->isHidden());
    EXPECT_TRUE(p.LoadBox(FirmwareItem::Mcu)->isHidden());
    // The box is disabled as well as hidden, though the folder has an MCU file.
    EXPECT_FALSE(p.LoadBox(FirmwareItem::Mcu)->isEnabled());

    // The page is not shown again: the change of the model's value alone has to bring up the
    // column and rename the button.
    f.model->AdvancedMode.Set(1);
    EXPECT_FALSE(p.LoadHeader()->isHidden());
    EXPECT_EQ(FromQt(p.ModeButton()->text()), "Send Checked &Items to J3");
    EXPECT_EQ(FromQt(p.ModeButton()->toolTip()), "Sends firmware for checked items, whether newer or not");
    // Rows 0 and 1 are the MCU and the SVGA, and FPGA slot n is row n + 2, so slots 1 and 4 are
    // rows 3 and 6.
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row) {
        EXPECT_FALSE(p.LoadBox(ItemAt(row))->isHidden());
        // Slots 1 and 4 have no file.
        EXPECT_EQ(p.LoadBox(ItemAt(row))->isEnabled(), row != 3 && row != 6) << row;
    }
    // Nothing checked: the mode button waits for a box.
    EXPECT_FALSE(p.ModeButton()->isEnabled());
    p.LoadBox(FpgaItem(2))->click();
    EXPECT_EQ(f.model->LoadFpga.Get(2), 1);
    EXPECT_TRUE(p.ModeButton()->isEnabled());
    // The click above went from the box to the model; this goes the other way, from the model to
    // the box.
    f.model->LoadSvga.Set(1);
    EXPECT_TRUE(p.LoadBox(FirmwareItem::Svga)->isChecked());

    f.model->AdvancedMode.Set(0);
    EXPECT_TRUE(p.LoadBox(FirmwareItem::Svga)->isHidden());
    EXPECT_EQ(FromQt(p.ModeButton()->text()), "Send &All Firmware to J3");
    // The button now sends everything and no longer depends on a checked box.
    EXPECT_TRUE(p.ModeButton()->isEnabled());
}

// The revision array's subscription names only its element 0, and only that row was drawn:
// FPGA 1 to 4 stayed blank for a unit in its boot loader and kept the revisions of a unit lost
// while the page was hidden, beside "??.??" in the other rows.
TEST_F(FirmwarePageTest, EveryRowShowsTheInstalledRevisionWhenShown) {
    // Reads the page through the fixture's member, so it may be called only once the page has been
    // made.
    const auto installed = [this] {
        std::vector<std::string> rows;
        for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
            rows.push_back(FromQt(page->InstalledLabel(ItemAt(row))->text()));
        return rows;
    };
    const std::vector<std::string> unknown(FIRMWARE_ITEM_COUNT, "??.??");

    // Shown as the main frame starts, before its first contact finds the unit in its boot
    // loader: no FPGA revision is ever read.
    f.model->Initialized.Set(0);
    // The page is shown before any unit is there and is not shown again before the first check, so
    // what it draws has to stay right through the connecting and the change of Initialized.
    CFirmwarePage& p = Show();
    SimDeviceOptions options;
    options.startInBootLoader = true;
    unit.Connect(options);
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);
    f.model->Initialized.Set(1);
    EXPECT_EQ(installed(), unknown) << "in the boot loader";
    // The unit in its boot loader is taken away before one with default options takes its place.
    unit.Detach();

    unit.Connect();
    // All seven revisions differ, so a row that drew another slot's value would be noticed.
    ASSERT_EQ(installed(), (std::vector<std::string>{"01.35", "02.10", "01.01", "01.02", "01.03", "01.04", "01.05"}));
    // The unit is lost while the page is hidden, so the showing itself has to redraw every row.
    p.PageHidden();
    f.Contact().ClosePort();  // what a lost unit leaves: nothing known of it
    ASSERT_TRUE(f.RunUntilIdle());
    p.PageShown();
    EXPECT_EQ(installed(), unknown) << "after a lost unit";
}

// The same for the Load boxes: a kept LoadFpga3 left its box clear.
TEST_F(FirmwarePageTest, EveryLoadBoxFollowsItsKeptValueWhenShown) {
    NewerFolder();
    unit.Connect();
    f.model->AdvancedMode.Set(1);
    // Set before the page exists, so no click or later change can set the box; only the showing
    // can. Slot 3 is used because a fault in reaching slots past the first would not show with
    // slot 0.
    f.model->LoadFpga.Set(3, 1);
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        EXPECT_EQ(p.LoadBox(ItemAt(row))->isChecked(), ItemAt(row) == FpgaItem(3)) << ItemRowName(ItemAt(row));
    EXPECT_TRUE(p.ModeButton()->isEnabled()) << "a checked, enabled box";
}

// The three-line warning came twice at once on showing: once for the folder's subscription,
// once more for the refresh that followed the showing.
TEST_F(FirmwarePageTest, ShowingWithoutAnMcuFileWarnsOnceAtEachRefreshAndDisablesSending) {
    // The SVGA file is newer than the unit's 02.10, but without an MCU file it is not enough to
    // enable a send.
    folder.Svga("j3s0211.hex", "02.11");
    unit.Connect();
    CFirmwarePage& p = Show();
    // Counted before the loop runs, so this is the warning from the showing itself.
    EXPECT_EQ(Count(status, kMissing), 1u);
    EXPECT_FALSE(p.SendNewButton()->isEnabled());
    EXPECT_FALSE(p.ModeButton()->isEnabled());
    // A refresh asked for by hand warns again, though the folder has not changed.
    QTest::mouseClick(p.CheckRevisionsButton(), Qt::LeftButton);
    EXPECT_EQ(Count(status, kMissing), 2u);
    // The warning reached the page's log with its time.
    EXPECT_EQ(Count(TimedLines(p.Log()), "Firmware folder does not contain required J3 firmware files"), 2u);
}

TEST_F(FirmwarePageTest, ShowingMakesContactAgainOnlyWhileThePortIsOpen) {
    NewerFolder();
    unit.Connect();
    CFirmwarePage& p = Show();
    // The loop has not run since the showing, so a contact that was started cannot have ended yet.
    EXPECT_FALSE(f.Contact().IsFinished()) << "an open port: the revisions are read again";
    EXPECT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(FromQt(p.InstalledLabel(FirmwareItem::Svga)->text()), "02.10");
    p.PageHidden();

    f.Contact().ClosePort();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.model->PortOpen.Get(), 0);
    // The count of writes is kept so that the showing can be proved silent: with the port closed
    // nothing may be sent to the unit.
    const size_t writes = unit.tap->writes.size();
    p.PageShown();
    EXPECT_TRUE(f.Contact().IsFinished());
    EXPECT_EQ(unit.tap->writes.size(), writes);
}

// A send that found its file gone left the table offering it, with Send enabled: the folder is
// read again at the end of every send, and a folder that is gone is said to be gone.
TEST_F(FirmwarePageTest, AFailedSendReadsTheFolderAgain) {
    // Each case takes something away after the page has offered it; folderGone tells which of the
    // two warnings is due.
    const struct {
        const char* name;
        std::function<void(const CFirmwareFolderFixture&)> take;
        bool folderGone;
    } cases[] = {
        {"MCU file deleted", [](const CFirmwareFolderFixture& d) { std::filesystem::remove(d / "j3m0136.hex"); },
         false},
        {"folder deleted", [](const CFirmwareFolderFixture& d) { std::filesystem::remove_all(d.Path()); }, true},
    };
    unit.Connect();
    CFirmwarePage& p = Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so what one case deletes does not reach the next.
        CFirmwareFolderFixture dir;
        dir.Mcu("j3m0136.hex", "01.36");
        f.model->FirmwareFolder.Set(dir.Path());
        ASSERT_TRUE(f.RunUntilIdle());
        ASSERT_EQ(FromQt(p.AvailableLabel(FirmwareItem::Mcu)->text()), "01.36");
        ASSERT_TRUE(p.SendNewButton()->isEnabled());
        c.take(dir);
        // Cleared after the page has settled, so the warnings and boxes counted below come from
        // the send alone.
        status.clear();
        f.boxes.shown.clear();

        std::string whileTold;  // the row while the send's report is open
        // Runs while the report is open, and shows that the folder was read again before the user
        // was told, not after the box was closed.
        f.boxes.whileOpen = [&] { whileTold = FromQt(p.AvailableLabel(FirmwareItem::Mcu)->text()); };
        const SendOutcome outcome = p.SendNew();
        // The function refers to whileTold, which ends with this pass of the loop, so it is taken
        // out again.
        f.boxes.whileOpen = nullptr;
        // The send was refused for the missing file, and exactly one box reports it.
        ASSERT_TRUE(outcome.refused.has_value());
        ASSERT_EQ(f.boxes.shown.size(), 1u);
        EXPECT_EQ(whileTold, "Missing");
        EXPECT_EQ(FromQt(p.AvailableLabel(FirmwareItem::Mcu)->text()), "Missing");
        EXPECT_FALSE(p.SendNewButton()->isEnabled());
        EXPECT_FALSE(p.ModeButton()->isEnabled());
        const std::string gone = "The firmware folder \"" + dir.Path() +
                                 "\" does not exist\r\nClick \"Copy new files from Ulvanter\" to create it\r\nor "
                                 "navigate to a folder containing J3 firmware files";
        // Exactly one of the two warnings is expected: a folder that is gone is not also said to
        // lack its files.
        EXPECT_EQ(Count(status, gone), c.folderGone ? 1u : 0u);
        EXPECT_EQ(Count(status, kMissing), c.folderGone ? 0u : 1u);
        ASSERT_TRUE(f.RunUntilIdle());
    }
}

TEST_F(FirmwarePageTest, TypedFolderIsTrimmedOnLeavingAndACaseChangeIsNoChange) {
    CFirmwarePage& p = Show();
    p.show();
    // The edit gains and loses the focus only in an active window, and leaving the edit is what
    // applies the text.
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    CRecordingWindow folderWatch;
    f.model->FirmwareFolder.Subscribe(folderWatch.GetHwnd());
    // Whatever the subscribing itself delivered is dropped, so the counts below are of changes
    // only.
    folderWatch.received.clear();

    // The name has a space inside, which must stay; only the three typed after it are trimmed.
    const std::string typed = folder / "Sub Folder";
    p.FolderEdit()->setFocus();
    p.FolderEdit()->selectAll();
    QTest::keyClicks(p.FolderEdit(), ToQt(typed + "   "));
    EXPECT_EQ(f.model->FirmwareFolder.Get(), folder.Path()) << "nothing applies while typing";
    // Leaving the edit applies the trimmed text once, to the model and to the edit itself.
    QTest::keyClick(p.FolderEdit(), Qt::Key_Tab);
    EXPECT_FALSE(p.FolderEdit()->hasFocus());
    EXPECT_EQ(f.model->FirmwareFolder.Get(), typed);
    EXPECT_EQ(FromQt(p.FolderEdit()->text()), typed);
    EXPECT_EQ(folderWatch.Count(WM_FIRMWARE_FOLDER), 1u);

    // The same folder in other letters, applied with Enter: no change.
    p.FolderEdit()->setFocus();
    p.FolderEdit()->selectAll();
    // The model must keep the first spelling and send no second notification, so the count stays
    // at 1.
    QString upper = ToQt(typed).toUpper();
    QTest::keyClicks(p.FolderEdit(), upper);
    QTest::keyClick(p.FolderEdit(), Qt::Key_Return);
    EXPECT_EQ(f.model->FirmwareFolder.Get(), typed);
    EXPECT_EQ(folderWatch.Count(WM_FIRMWARE_FOLDER), 1u);
    // The watching window ends with this test while the model lives on in the fixture, so the
    // model must let go of its handle here.
    f.model->FirmwareFolder.Unsubscribe(folderWatch.GetHwnd());
}

TEST_F(FirmwarePageTest, DefaultAndBrowseChooseTheFolder) {
    // Made first, so that the default folder is worked out below this scratch home and not the
    // user's own.
    CScratchHome home;
    CFirmwarePage& p = Show();
    std::string askedTitle, askedStart;
    // Keeps what the page asked with, so the title and the starting folder, which is the current
    // one, can be checked after the click.
    dialogs.pick = [&](const std::string& title, const std::string& start) {
        askedTitle = title;
        askedStart = start;
        return folder / "picked";
    };
    QTest::mouseClick(p.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(askedTitle, "Select folder containing J3 firmware file");
    EXPECT_EQ(askedStart, folder.Path());
    EXPECT_EQ(f.model->FirmwareFolder.Get(), folder / "picked");
    EXPECT_EQ(FromQt(p.FolderEdit()->text()), folder / "picked");

    QTest::mouseClick(p.DefaultButton(), Qt::LeftButton);
    EXPECT_EQ(f.model->FirmwareFolder.Get(), f.model->GetDefaultFirmwareFolder());
    // The line above would pass whatever the model calls its default; this one fixes the path
    // itself.
    EXPECT_EQ(f.model->FirmwareFolder.Get(), home.Path() + "/data/Ulvanter/J3 Firmware");
}

// A unit waiting in its boot loader, nothing known: the MCU goes first, and the SVGA and FPGA
// decisions then see the revisions the MCU load read back.
TEST_F(FirmwarePageTest, BootLoaderUnitGetsTheMcuThenWhatIsNewerThanItsReadBackRevisions) {
    NewerFolder();
    SimDeviceOptions options;
    options.startInBootLoader = true;
    unit.Connect(options);
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    // Nothing is known of the unit, and still both buttons are enabled, since the folder has an
    // MCU file to begin with.
    EXPECT_EQ(FromQt(p.InstalledLabel(FirmwareItem::Mcu)->text()), "??.??");
    ASSERT_TRUE(p.SendNewButton()->isEnabled());
    ASSERT_TRUE(p.ModeButton()->isEnabled());
    const SendOutcome outcome = p.SendNew();
    ASSERT_TRUE(outcome.Succeeded());
    std::vector<FirmwareItem> sent;
    for (const SentItem& s : outcome.sent) sent.push_back(s.item);
    // FPGA 3 is left out because the unit already has 01.04, and slots 1 and 4 because they have
    // no file. That can be decided only after the MCU load has made the revisions readable.
    EXPECT_EQ(sent, (std::vector<FirmwareItem>{FirmwareItem::Mcu, FirmwareItem::Svga, FpgaItem(0), FpgaItem(2)}));
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    // The model keeps a revision as one number: 01.36 is 136 and 02.11 is 211.
    EXPECT_EQ(f.model->McuRevision.Get(), 136u);
    EXPECT_EQ(f.model->SvgaRevision.Get(), 211u);
    EXPECT_EQ(FromQt(p.InstalledLabel(FirmwareItem::Mcu)->text()), "01.36");
}

// A folder whose name holds printf conversions is shown as it is.
TEST_F(FirmwarePageTest, FolderNameWithPercentSignsIsShownAsItStands) {
    // If this name were ever used as a format, the conversions would be replaced or would read
    // arguments that are not there.
    const std::string odd = folder / "fw %s %d %n";
    std::filesystem::create_directories(odd);
    CFirmwareFolderFixture::Copy(folder.Mcu("j3m0136.hex", "01.36"), odd + "/j3m0136.hex");
    f.model->FirmwareFolder.Set(odd);
    f.model->VerboseLogging.Set(1);
    std::vector<std::string> verbose;
    // This takes the place of the handler from SetUp, so neither the status list nor the page's
    // log is fed in this test; the checks use the verbose lines and the model fixture's frame.
    top.onMessage = [&](UINT msg, WPARAM, LPARAM lParam) {
        if (msg == WM_VERBOSE_STATUS) verbose.push_back(TextFromLParam(lParam));
    };
    unit.Connect();
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    p.SendNew();
    // Counted as a whole text, so a single changed character in the name would give 0.
    EXPECT_EQ(Count(verbose, "Sending firmware from " + odd), 1u);
    EXPECT_EQ(f.model->McuRevision.Get(), 136u);
    EXPECT_EQ(Count(f.frame.status, "Sending firmware file " + odd + "/j3m0136.hex to MCU"), 1u);
}

TEST_F(FirmwarePageTest, CopyNewFilesRunsTheCopyThenRefreshesAndMakesContact) {
    unit.Connect();
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(FromQt(p.AvailableLabel(FirmwareItem::Mcu)->text()), "Missing");
    size_t warningsBefore = 0;
    // Runs inside the click, between the refresh before the copy and the one after it.
    dialogs.copy = [&](CModel& model, QWidget* parent) {
        EXPECT_EQ(&model, f.model.get());
        EXPECT_EQ(parent, &p);
        // The refresh before the copy does not warn about the missing files.
        warningsBefore = Count(status, kMissing);
        folder.Mcu("j3m0136.hex", "01.36");  // what the copy brings
        return 1;
    };
    // Taken before the click, since the showing has already warned about the empty folder; the
    // click must add nothing to it.
    const size_t warnings = Count(status, kMissing);
    QTest::mouseClick(p.CopyButton(), Qt::LeftButton);
    EXPECT_EQ(warningsBefore, warnings);
    // The refresh after the copy finds the new file, so it has no reason to warn either.
    EXPECT_EQ(Count(status, kMissing), warnings);
    EXPECT_EQ(status.back(), "Ready");
    EXPECT_EQ(FromQt(p.AvailableLabel(FirmwareItem::Mcu)->text()), "01.36");
    // The contact was started by the click, and the loop has not run since.
    EXPECT_FALSE(f.Contact().IsFinished()) << "the revisions are read again";
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(p.SendNewButton()->isEnabled());
}

TEST_F(FirmwarePageTest, ReleaseNotesAreOfferedForANewerFolderButNotWhileSubscribing) {
    // A J3 with known revisions; the port is closed, so showing makes no contact.
    f.model->Device.Set(CModelBase::J3);
    CObservableTestAccess::StoreSilently(f.model->FirmwareStatus, CModelBase::FIRMWARE_RUNNING);
    f.model->McuRevision.Set(135);
    f.model->SvgaRevision.Set(210);
    // The folder needs both a file newer than the unit's 01.35 and notes to show; without the
    // first nothing is offered.
    CFirmwareFolderFixture newer;
    newer.Mcu("j3m0136.hex", "01.36");
    newer.Write("j3fwnotes.rtf", "{\\rtf1 01.36\\par}");
    // The condition is never true, so the loop runs for its full time and delivers whatever has
    // been posted.
    auto deliverPosted = [&] { f.loop.RunUntil([] { return false; }, 10); };

    // Shown with a folder of newer files: the subscriptions offer nothing.
    f.model->FirmwareFolder.Set(newer.Path());
    Show();
    deliverPosted();
    EXPECT_EQ(commands, 0);

    // Going to a folder without files first makes the next choice a real change, since the newer
    // folder was already set.
    f.model->FirmwareFolder.Set(folder.Path());
    deliverPosted();
    EXPECT_EQ(commands, 0) << "nothing newer in an empty folder";
    // Chosen while shown: one command, posted, so it arrives after the notification.
    f.model->FirmwareFolder.Set(newer.Path());
    // Still 0 before the loop runs, which shows that the command is posted and not sent from
    // within the notification.
    EXPECT_EQ(commands, 0);
    deliverPosted();
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(top.received.back().wParam, ID_HELP_RELEASE_NOTES);
    // Offered once: not again after the next contact, nor for the folder chosen again.
    f.model->FirmwareStatus.Fire();
    // Leaving the folder and coming back notifies again, but the notes are the same ones, so the
    // count stays at 1.
    f.model->FirmwareFolder.Set(folder.Path());
    f.model->FirmwareFolder.Set(newer.Path());
    deliverPosted();
    EXPECT_EQ(commands, 1);
    // Other notes are offered after the next status change.
    newer.Write("j3fwnotes.rtf", "{\\rtf1 01.36 and 01.37\\par}");
    // Writing the file tells the page nothing; the status change is what makes it look at the
    // notes again.
    f.model->FirmwareStatus.Fire();
    deliverPosted();
    EXPECT_EQ(commands, 2);
}

TEST_F(FirmwarePageTest, ReleaseNotesAreNotOfferedWhileSending) {
    unit.Connect();
    // The send starts with the first folder. The second has an MCU file above the 01.36 just
    // loaded, and notes, so choosing it would bring an offer at any other time.
    CFirmwareFolderFixture newer, newest;
    newer.Mcu("j3m0136.hex", "01.36");
    newer.Svga("j3s0211.hex", "02.11");
    newest.Mcu("j3m0137.hex", "01.37");
    newest.Svga("j3s0211.hex", "02.11");
    newest.Write("j3fwnotes.rtf", "{\\rtf1 01.37\\par}");
    f.model->FirmwareFolder.Set(newer.Path());
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    // Delivers what the showing may have posted before the count is set to 0, so that only the
    // send can raise it.
    f.loop.RunUntil([] { return false; }, 10);
    commands = 0;

    // Chosen during the SVGA load, when the MCU is known again and the new folder's is newer.
    CRecordingWindow during;
    bool chosen = false;
    during.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        // Waits for progress after the MCU has been read back as 136, which puts the change in the
        // middle of the send. The flag keeps it to one change, as progress is reported many times.
        if (msg != WM_PROGRESS_POSITION || chosen || !p.IsSending() || f.model->McuRevision.Get() != 136) return;
        chosen = true;
        f.model->FirmwareFolder.Set(newest.Path());
    };
    f.model->ProgressPosition.Subscribe(during.GetHwnd());
    p.SendNew();
    // Both the window and the flag are local, so the subscription ends before they do.
    f.model->ProgressPosition.Unsubscribe(during.GetHwnd());
    // An offer would be posted, so the loop has to run before a count of 0 means anything.
    f.loop.RunUntil([] { return false; }, 10);
    // Without this the test would pass even if the folder had never been changed during the send.
    EXPECT_TRUE(chosen);
    // The send goes on with its SVGA file although the folder has changed under it.
    EXPECT_EQ(f.model->SvgaRevision.Get(), 211u);
    EXPECT_EQ(commands, 0);
    EXPECT_TRUE(CFirmwareChoices(*f.model, p.Files()).IsAnythingNewer()) << "an offer would have been due";
}

TEST_F(FirmwarePageTest, SendAllNewLoadsMcuSvgaAndFpgaInOrderAndReadsEveryRevisionBack) {
    NewerFolder();
    SimDeviceOptions options;
    // The unit starts at 19200 bit/s, so the change to 38400 and the return from it both leave a
    // line in the log.
    options.startSpeed = 19200;
    unit.Connect(options);
    ASSERT_EQ(f.model->m_port.GetSpeed(), 19200u);
    CFirmwarePage& p = Show();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_TRUE(p.SendNewButton()->isEnabled());
    // Marks where the send's own lines begin; those of the contact before it are skipped.
    const size_t firstStatus = f.frame.status.size();

    QTest::mouseClick(p.SendNewButton(), Qt::LeftButton);

    // The loads in their order, each from the folder's file.
    std::vector<std::string> sending;
    for (size_t i = firstStatus; i < f.frame.status.size(); ++i)
        if (f.frame.status[i].rfind("Sending firmware file ", 0) == 0) sending.push_back(f.frame.status[i]);
    // FPGA 1 and 4 have no file and FPGA 3 is not newer, so four loads are expected.
    EXPECT_EQ(sending,
              (std::vector<std::string>{"Sending firmware file " + (folder / "j3m0136.hex") + " to MCU",
                                        "Sending firmware file " + (folder / "j3s0211.hex") + " to SVGA",
                                        "Sending firmware file " + (folder / "j3f0_0102.bin") + " to FPGA 0",
                                        "Sending firmware file " + (folder / "j3f2_0104.bin") + " to FPGA 2"}));
    // Every revision read back, the slot without a newer file untouched.
    const CModel& m = *f.model;
    EXPECT_EQ(m.McuRevision.Get(), 136u);
    EXPECT_EQ(m.SvgaRevision.Get(), 211u);
    EXPECT_EQ(m.FpgaRevisions.Get(0), 102u);
    EXPECT_EQ(m.FpgaRevisions.Get(2), 104u);
    EXPECT_EQ(m.FpgaRevisions.Get(3), 104u);
    EXPECT_EQ(m.FpgaRevisions.Get(1), 102u);
    for (const std::string item : {"MCU", "SVGA", "FPGA 0", "FPGA 2"})
        EXPECT_EQ(Count(status, item + " firmware load is complete"), 1u) << item;
    EXPECT_TRUE(f.boxes.shown.empty()) << f.boxes.shown[0].text;

    // The log: the speed changes with their times, the elapsed time last, then Ready.
    const std::vector<std::string> log = TimedLines(p.Log());
    // A text that is not there gives the log's size, which would pass as later than everything.
    // The counts of both speed lines are therefore asserted before the places are compared.
    const auto at = [&](const std::string& text) { return std::find(log.begin(), log.end(), text) - log.begin(); };
    ASSERT_EQ(Count(log, "Change RS-232 speed to 38400 bit/s"), 1u);
    ASSERT_EQ(Count(log, "Change RS-232 speed to 19200 bit/s"), 1u);
    // The MCU is loaded at the starting speed, the SVGA and the FPGAs at 38400, and the old speed
    // comes back only after the last load.
    EXPECT_LT(at("MCU firmware load is complete"), at("Change RS-232 speed to 38400 bit/s"));
    EXPECT_LT(at("Change RS-232 speed to 38400 bit/s"), at("SVGA firmware load is complete"));
    EXPECT_LT(at("FPGA 2 firmware load is complete"), at("Change RS-232 speed to 19200 bit/s"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Ready");
    // The size was asserted above, so the line before the last exists; only its beginning is
    // compared because the time varies.
    EXPECT_EQ(log[log.size() - 2].rfind("Elapsed time: ", 0), 0u) << log[log.size() - 2];
    EXPECT_TRUE(f.Contact().IsFinished()) << f.model->FirmwareStatus.Get();
    EXPECT_EQ(f.model->m_port.GetSpeed(), 19200u);
    f.loop.RunUntil([] { return false; }, 100);  // the unit follows "BR2;" 20 ms later
    EXPECT_EQ(unit.device->Speed(), 19200u);
    // No machine may be left in the model once the send has ended.
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);

    // Nothing newer is left; the rows show the new revisions.
    EXPECT_FALSE(p.SendNewButton()->isEnabled());
    EXPECT_EQ(FromQt(p.InstalledLabel(FirmwareItem::Svga)->text()), "02.11");
    EXPECT_EQ(FromQt(p.InstalledLabel(FpgaItem(2))->text()), "01.04");
}

}  // namespace
