#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "files/ConfigurationFile.h"
#include "frontend/ConfigDialogView.h"
#include "frontend/ConfigRestoreRun.h"
#include "frontend/ConfigSaveRun.h"
#include "frontend/ExitRequest.h"
#include "frontend/PagesFixture.h"
#include "frontend/ServiceJob.h"
#include "support/MemoryHistory.h"
#include "text/Format.h"
#include "text/StringTable.h"

namespace {

namespace fs = std::filesystem;

// Plays the dialog: answers the file dialog from a script and records what the run shows.
class CFakeConfigView final : public IConfigDialogView {
public:
    // Each call takes the next scripted answer; with none left the user is taken to have
    // cancelled, so a test without answers is a cancel and an unexpected extra request does not
    // block.
    FileDialogAnswer AskFile(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return {FileDialogAnswer::Outcome::Cancelled, {}};
        FileDialogAnswer a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void SetProgressRange(DWORD r) override { range = r; }
    void SetProgressPosition(DWORD p) override { position = p; }
    void SetCancelText(const std::string& text) override { cancelText = text; }
    void BeginWait() override { ++waiting; }
    void EndWait() override { --waiting; }
    void EndDialog(int result) override {
        EXPECT_FALSE(ended.has_value()) << "the dialog was ended twice";
        ended = result;
    }

    std::vector<FileDialogRequest> requests;
    std::vector<FileDialogAnswer> answers;
    DWORD range = 0, position = 0;
    std::string cancelText = "Cancel";
    // Open waits: BeginWait adds one and EndWait takes one away, so 0 at the end means that the
    // calls were balanced.
    int waiting = 0;
    // Empty while the dialog is open, so a test can wait for the end and tell it from every result
    // code.
    std::optional<int> ended;
};

FileDialogAnswer Chosen(const std::string& path) { return {FileDialogAnswer::Outcome::Chosen, path}; }

class ConfigRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(unit.Connect());
        for (size_t i = 0; i < 4096; ++i) pattern[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
        std::string error;
        ASSERT_TRUE(unit.conn.device->Memory().Write(0, pattern, error)) << error;
        unit.f.frame.status.clear();
        unit.conn.tap->writes.clear();
    }
    CModel& Model() { return unit.Model(); }
    std::vector<std::uint8_t> UnitMemory() {
        auto bytes = unit.conn.device->Memory().Read(0, 4096);
        return {bytes.begin(), bytes.end()};
    }
    bool Saw(UINT id) const { return SawLine(LoadString(id)); }
    bool SawLine(const std::string& line) const {
        const auto& s = unit.f.frame.status;
        return std::find(s.begin(), s.end(), line) != s.end();
    }
    int Count(UINT id) const {
        const auto& s = unit.f.frame.status;
        return static_cast<int>(std::count(s.begin(), s.end(), LoadString(id)));
    }
    std::string Folder() const { return unit.home.Path() + "/configs"; }

    // A whole save through the run; the file's path.
    std::string Save() {
        fs::create_directories(Folder());
        const std::string path = Folder() + "/saved.J3Config";
        CFakeConfigView view;
        view.answers.push_back(Chosen(path));
        CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        EXPECT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
        EXPECT_EQ(view.ended, kConfigDialogDone);
        return path;
    }

    CSimUnitFixture unit;
    std::array<std::uint8_t, 4096> pattern{};
};

TEST_F(ConfigRunTest, SaveThenRestoreLeavesTheUnitsMemoryAsSavedAndTheFolderFollows) {
    Model().SerialNumber.Set(1234);
    const std::string path = Save();
    // The status line said only "Configuration was saved"; it names the file now.
    EXPECT_NE(std::find(unit.f.frame.status.begin(), unit.f.frame.status.end(), "Configuration saved to " + path),
              unit.f.frame.status.end());
    EXPECT_EQ(Model().ConfigurationFolder.Get(), Folder());
    ASSERT_TRUE(fs::exists(path));

    // Another configuration in the unit, then the saved one back.
    std::array<std::uint8_t, 4096> other{};
    other.fill(0x5A);
    std::string error;
    ASSERT_TRUE(unit.conn.device->Memory().Write(0, other, error));
    Model().ConfigurationFolder.Set(unit.home.Path());
    CFakeConfigView view;
    view.answers.push_back(Chosen(path));
    CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_EQ(view.requests.size(), 1u);
    EXPECT_EQ(view.requests[0].folder, unit.home.Path());
    EXPECT_TRUE(view.requests[0].mustExist);
    EXPECT_EQ(view.waiting, 1);
    ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    EXPECT_EQ(view.ended, kConfigDialogDone);
    EXPECT_EQ(view.waiting, 0);
    EXPECT_TRUE(Saw(IDS_CONFIG_RESTORED));
    EXPECT_EQ(run.SerialCheck(), CConfigurationFileReader::SerialCheck::Matches);
    EXPECT_EQ(Model().ConfigurationFolder.Get(), Folder()) << "the folder follows the file as soon as it was read";
    const auto memory = UnitMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), pattern.begin()));
    EXPECT_GT(view.range, 0u);
    EXPECT_EQ(view.position, view.range);
}

// The proposed name carries the serial number when it is known, in the remembered folder (its
// trailing slash dropped); an empty folder becomes the default one.
TEST_F(ConfigRunTest, SaveDialogProposesTheNameInTheRememberedFolder) {
    struct Case {
        const char* what;
        std::string folder;
        WORD serial;
        std::string expectFolder;
        std::string prefix;
    } cases[] = {
        {"known serial, folder with slash", unit.home.Path() + "/", 1234, unit.home.Path(), "SN01234."},
        {"unknown serial", unit.home.Path(), SERIAL_NUMBER_UNKNOWN, unit.home.Path(), ""},
        {"no folder yet", "", 7, Model().GetDefaultConfigurationFolder(), "SN00007."},
    };
    for (const Case& c : cases) {
        Model().ConfigurationFolder.Set(c.folder);
        Model().SerialNumber.Set(c.serial);
        CFakeConfigView view;
        CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        ASSERT_EQ(view.requests.size(), 1u) << c.what;
        const FileDialogRequest& r = view.requests[0];
        EXPECT_EQ(r.folder, c.expectFolder) << c.what;
        const std::string expectedName = GetDefaultConfigurationFileName(Model(), run.SaveTime());
        EXPECT_EQ(r.fileName, c.expectFolder + "/" + expectedName) << c.what;
        EXPECT_EQ(expectedName.rfind(c.prefix + "20", 0), 0u) << c.what << ": " << expectedName;
        EXPECT_EQ(r.defaultSuffix, "J3Config");
        ASSERT_EQ(r.filters.size(), 2u);
        EXPECT_EQ(r.filters[0].label, "J3 Configuration File (*.J3Config)");
        EXPECT_EQ(r.filters[0].pattern, "*.J3Config");
        EXPECT_EQ(r.filters[1].pattern, "*.*");
        EXPECT_TRUE(r.confirmOverwrite);
    }
}

TEST_F(ConfigRunTest, CancelInTheFileDialogEndsAtOnceWithoutStatusOrReading) {
    CFakeConfigView view;  // answers Cancelled
    CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    EXPECT_EQ(view.ended, kConfigDialogCancelled);
    EXPECT_TRUE(unit.f.frame.status.empty());
    // The condition never holds, so the simulation runs on to the limit; a read that was started
    // late would show up as an #ER write.
    unit.RunUntil([] { return false; }, 5000);
    EXPECT_EQ(unit.conn.tap->CountPrefix("#ER"), 0);
    EXPECT_EQ(view.waiting, 0);
}

// A dialog that still reports its folder invalid has the remembered folder forgotten and is
// shown once more from the default folder; a second failure ends the dialog.
TEST_F(ConfigRunTest, InvalidFolderIsResetAndAskedOnceMore) {
    Model().ConfigurationFolder.Set(unit.home.Path() + "/gone");
    CFakeConfigView view;
    view.answers = {{FileDialogAnswer::Outcome::InvalidFolder, {}}, {FileDialogAnswer::Outcome::InvalidFolder, {}}};
    CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_EQ(view.requests.size(), 2u);
    EXPECT_EQ(view.requests[0].folder, unit.home.Path()) << "the nearest folder that exists";
    EXPECT_EQ(view.requests[1].folder, Model().GetDefaultConfigurationFolder());
    EXPECT_EQ(Model().ConfigurationFolder.Get(), Model().GetDefaultConfigurationFolder());
    EXPECT_EQ(view.ended, kConfigDialogFailed);
}

TEST_F(ConfigRunTest, CancelDuringSaveShowsCancelledAtOnceAndAtTheEndAndWritesNoFile) {
    fs::create_directories(Folder());
    const std::string path = Folder() + "/never.J3Config";
    Model().ConfigurationFolder.Set(unit.home.Path());
    CFakeConfigView view;
    view.answers.push_back(Chosen(path));
    CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_TRUE(unit.RunUntil([&] { return unit.conn.tap->CountPrefix("#ER") >= 3; }));
    run.OnCancel();
    EXPECT_EQ(Count(IDS_SAVE_CANCELLED), 1);
    EXPECT_FALSE(view.ended.has_value()) << "the dialog waits for the machine";
    ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    EXPECT_EQ(view.ended, kConfigDialogCancelled);
    EXPECT_EQ(Count(IDS_SAVE_CANCELLED), 2);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(Folder())) << "no temporary file is left either";
    EXPECT_EQ(Model().ConfigurationFolder.Get(), unit.home.Path());
    EXPECT_EQ(view.waiting, 0);
}

// A file that cannot be written is a failed save: status 220, the error box, and the dialog
// stays with a Close button, whose click does not claim a cancel.
TEST_F(ConfigRunTest, UnwritableFileFailsTheSaveAndTheDialogStaysToBeClosed) {
    const std::string path = unit.home.Path() + "/no/such/folder/x.J3Config";
    CFakeConfigView view;
    view.answers.push_back(Chosen(path));
    CConfigSaveRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    // The Part's line, then what failed on which file: a technician needs the reason.
    const std::string failed =
        LoadString(IDS_SAVE_FAILED) + ": Could not create " + path + ": No such file or directory (ENOENT)";
    ASSERT_TRUE(unit.RunUntil([&] { return SawLine(failed); }));
    EXPECT_FALSE(view.ended.has_value());
    EXPECT_EQ(view.cancelText, LoadString(IDS_CLOSE));
    // One box: the file's own box came first with the same failure in other words.
    const auto& boxes = unit.f.boxes.shown;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().caption, LoadString(IDS_SAVE_ERROR_CAPTION));
    EXPECT_EQ(boxes.back().text, "Could not create " + path + ": No such file or directory (ENOENT)");
    EXPECT_NE(Model().ConfigurationFolder.Get(), unit.home.Path() + "/no/such/folder");
    run.OnCancel();
    EXPECT_EQ(view.ended, kConfigDialogCancelled);
    EXPECT_EQ(Count(IDS_SAVE_CANCELLED), 0);
}

// A run that outlives its machine (the model released the finished machine for the next one)
// must leave the next run's machine alone.
TEST_F(ConfigRunTest, RunThatOutlivesItsMachineLeavesTheNextOneAlone) {
    fs::create_directories(Folder());
    const std::string path = Folder() + "/first.J3Config";
    CFakeConfigView saveView;
    saveView.answers.push_back(Chosen(path));
    // Held by pointer so that the test can destroy it in the middle of the restore below.
    auto save = std::make_unique<CConfigSaveRun>(Model(), unit.f.frame.GetHwnd(), saveView);
    save->OnShown();
    ASSERT_TRUE(unit.RunUntil([&] { return saveView.ended.has_value(); }));
    CFakeConfigView restoreView;
    restoreView.answers.push_back(Chosen(path));
    CConfigRestoreRun restore(Model(), unit.f.frame.GetHwnd(), restoreView);
    restore.OnShown();
    // Taken for comparing addresses alone; the model owns the machine. Had the first run's
    // destructor released whatever machine the model holds, the pointer would no longer match.
    IStateMachine* restoring = Model().m_pTaskMachine.get();
    ASSERT_NE(restoring, nullptr);
    save.reset();
    EXPECT_EQ(Model().m_pTaskMachine.get(), restoring);
    ASSERT_TRUE(unit.RunUntil([&] { return restoreView.ended.has_value(); }));
    EXPECT_EQ(restoreView.ended, kConfigDialogDone);
}

class ConfigRestoreRunTest : public ConfigRunTest {
protected:
    // The order matters: the base fills the memory with the pattern, Save stores that in the file,
    // and then 0x5A goes over it. A restore is thus visible as the pattern coming back, and the
    // writes and status texts of the save are cleared so that they do not count.
    void SetUp() override {
        ConfigRunTest::SetUp();
        saved = Save();
        std::array<std::uint8_t, 4096> other{};
        other.fill(0x5A);
        std::string error;
        ASSERT_TRUE(unit.conn.device->Memory().Write(0, other, error));
        unit.f.frame.status.clear();
        unit.conn.tap->writes.clear();
    }
    std::string saved;
};

// No lets the restore go on untouched; Yes cancels it and tells the user to power-cycle.
TEST_F(ConfigRestoreRunTest, InterruptQuestionDuringRestore) {
    struct Case {
        int answer;
        int expectEnd;
        std::string expectStatus;
        bool restored;
    } cases[] = {{IDNO, kConfigDialogDone, LoadString(IDS_CONFIG_RESTORED), true},
                 // Cut short after the first blocks: the unit holds a mix of old and new.
                 {IDYES, kConfigDialogCancelled,
                  LoadString(IDS_RESTORE_CANCELLED) + "; " + LoadString(IDS_RESTORE_PARTLY_WRITTEN), false}};
    for (const Case& c : cases) {
        std::array<std::uint8_t, 4096> other{};
        other.fill(0x5A);
        std::string error;
        ASSERT_TRUE(unit.conn.device->Memory().Write(0, other, error));
        unit.f.boxes.shown.clear();
        CFakeConfigView view;
        view.answers.push_back(Chosen(saved));
        CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        ASSERT_TRUE(unit.RunUntil([&] { return unit.conn.tap->CountPrefix("#EW") >= 2; }));
        unit.f.boxes.answers = {c.answer};
        run.OnClose();
        ASSERT_FALSE(unit.f.boxes.shown.empty());
        EXPECT_EQ(unit.f.boxes.shown[0].text, LoadString(IDS_CONFIRM_INTERRUPT_RESTORE));
        EXPECT_EQ(unit.f.boxes.shown[0].caption, LoadString(IDS_CRITICAL_OPERATION));
        EXPECT_EQ(unit.f.boxes.shown[0].style, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) << "No is the default";
        EXPECT_EQ(unit.f.boxes.shown.size(), c.answer == IDYES ? 2u : 1u);
        if (c.answer == IDYES) {
            EXPECT_EQ(unit.f.boxes.shown[1].text, LoadString(IDS_RESTORE_CANCELLED_POWER_CYCLE));
        }
        EXPECT_FALSE(view.ended.has_value()) << "the dialog stays until the machine has ended";
        ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
        EXPECT_EQ(view.ended, c.expectEnd);
        EXPECT_TRUE(SawLine(c.expectStatus)) << c.expectStatus;
        const auto memory = UnitMemory();
        EXPECT_EQ(std::equal(memory.begin(), memory.end(), pattern.begin()), c.restored);
        unit.conn.tap->writes.clear();
        unit.f.frame.status.clear();
    }
}

// A signal that ends the program while the interrupt question is open is its Yes: the question
// is answered, the restore cancelled with no box after it, and the run leaves the exit's list
// once its machine has ended. Before, the signal's close answered No and the restore went on.
TEST_F(ConfigRestoreRunTest, SignalAnswersTheInterruptQuestionYesWithNoBoxAfterIt) {
    CExitRequest request;
    const CExitRequestScope installed(request);
    CFakeConfigView view;
    view.answers.push_back(Chosen(saved));
    CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_TRUE(unit.RunUntil([&] { return unit.conn.tap->CountPrefix("#EW") >= 2; }));
    EXPECT_TRUE(request.HasJobs()) << "the exit waits for the restore";
    unit.f.boxes.whileOpen = [&] { request.Request(SIGHUP); };
    run.OnClose();
    ASSERT_EQ(unit.f.boxes.shown.size(), 1u) << "no power-cycle box for nobody to close";
    EXPECT_EQ(unit.f.boxes.shown[0].text, LoadString(IDS_CONFIRM_INTERRUPT_RESTORE));
    EXPECT_EQ(unit.f.boxes.answeredFromOutside, std::vector<int>{IDYES});
    EXPECT_EQ(run.ExitSignal(), SIGHUP);
    ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    EXPECT_EQ(view.ended, kConfigDialogCancelled);
    EXPECT_TRUE(run.LastResult().IsCancel());
    EXPECT_FALSE(request.HasJobs());
    const auto memory = UnitMemory();
    EXPECT_FALSE(std::equal(memory.begin(), memory.end(), pattern.begin()));
}

// Once every block is acknowledged the unit holds the whole configuration: a cancel in the
// restart wait says so instead of sending the user to power-cycle and restore again.
TEST_F(ConfigRestoreRunTest, CancelInTheRestartWaitSaysTheConfigurationWasWritten) {
    CFakeConfigView view;
    view.answers.push_back(Chosen(saved));
    CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_TRUE(unit.RunUntil([&] { return unit.conn.tap->CountPrefix("#RST;") == 1; }));
    unit.f.boxes.answers = {IDYES};
    run.OnClose();
    ASSERT_EQ(unit.f.boxes.shown.size(), 2u);
    EXPECT_EQ(unit.f.boxes.shown[1].text, Format(IDS_RESTORE_CANCELLED_AFTER_WRITE, "J3"));
    EXPECT_EQ(unit.f.boxes.shown[1].style, MB_OK | MB_ICONINFORMATION);
    ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    EXPECT_TRUE(Saw(IDS_RESTORED_RESTART_WAIT_CUT));
    EXPECT_FALSE(Saw(IDS_RESTORE_CANCELLED));
    const auto memory = UnitMemory();
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), pattern.begin()));
}

// A remembered folder that was removed must not stop the restore: the file dialog opens in the
// nearest folder that is left, and the chosen file is restored.
TEST_F(ConfigRestoreRunTest, RememberedFolderThatIsGoneOpensTheNearestExistingOne) {
    Model().ConfigurationFolder.Set(Folder() + "/removed/deeper");
    CFakeConfigView view;
    view.answers.push_back(Chosen(saved));
    CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    ASSERT_EQ(view.requests.size(), 1u);
    EXPECT_EQ(view.requests[0].folder, Folder());
    ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    EXPECT_EQ(view.ended, kConfigDialogDone);
    EXPECT_EQ(Model().ConfigurationFolder.Get(), Folder());
}

// A file saved from another unit is written only when the user agrees.
TEST_F(ConfigRestoreRunTest, FileOfAnotherUnitIsAskedAbout) {
    // The file holds no serial number line when the unit's was unknown: save one with it.
    Model().SerialNumber.Set(111);
    const std::string fromOther = Save();
    unit.f.frame.status.clear();
    unit.conn.tap->writes.clear();
    Model().SerialNumber.Set(222);
    for (int answer : {IDNO, IDYES}) {
        unit.f.boxes.shown.clear();
        unit.f.boxes.answers = {answer};
        CFakeConfigView view;
        view.answers.push_back(Chosen(fromOther));
        CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        EXPECT_EQ(run.SerialCheck(), CConfigurationFileReader::SerialCheck::Differs);
        ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
        EXPECT_EQ(unit.f.boxes.shown[0].text, "This file was saved from unit 00111; restore it into unit 00222?");
        EXPECT_EQ(unit.f.boxes.shown[0].caption, "Restore J3 Configuration");
        // Return alone keeps the unit's own configuration.
        EXPECT_EQ(unit.f.boxes.shown[0].style, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
        if (answer == IDNO) {
            EXPECT_EQ(view.ended, kConfigDialogCancelled);
            EXPECT_EQ(unit.conn.tap->CountPrefix("#EW"), 0);
            EXPECT_TRUE(Saw(IDS_RESTORE_CANCELLED));
        } else {
            EXPECT_EQ(view.ended, kConfigDialogDone);
            EXPECT_GT(unit.conn.tap->CountPrefix("#EW"), 0);
        }
    }
}

// A damaged file ends the restore before the unit is touched; the folder stays where it was.
TEST_F(ConfigRestoreRunTest, DamagedFileTouchesNothing) {
    std::string text;
    {
        std::ifstream in(saved, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = text.find("MEM2 00 20");
    ASSERT_NE(at, std::string::npos);
    text[at + 15] = text[at + 15] == '0' ? '1' : '0';
    const std::string damaged = unit.home.Path() + "/damaged.J3Config";
    std::ofstream(damaged, std::ios::binary) << text;
    Model().ConfigurationFolder.Set(Folder());
    CMemoryHistory history;
    AttachServiceHistory(Model(), &history);
    // Let go of before the history goes, however the test ends.
    const struct CDetach {
        CModel& model;
        ~CDetach() { AttachServiceHistory(model, nullptr); }
    } detach{Model()};
    CFakeConfigView view;
    view.answers.push_back(Chosen(damaged));
    CConfigRestoreRun run(Model(), unit.f.frame.GetHwnd(), view);
    run.OnShown();
    EXPECT_EQ(view.ended, kConfigDialogFailed);
    // What was tried is in the history, which had no word of it.
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].job, "config restore");
    EXPECT_EQ(history.records[0].file, damaged);
    EXPECT_EQ(history.records[0].end, "refused");
    EXPECT_EQ(history.records[0].text, LoadString(IDS_CONFIG_ALTERED));
    // The reader keeps why; the run shows it once, as a box and on the status line.
    ASSERT_EQ(unit.f.boxes.shown.size(), 1u);
    EXPECT_EQ(unit.f.boxes.shown[0].caption, LoadString(IDS_RESTORE_ERROR_CAPTION));
    EXPECT_EQ(unit.f.boxes.shown[0].text, LoadString(IDS_CONFIG_ALTERED));
    EXPECT_TRUE(SawLine(LoadString(IDS_CONFIG_ALTERED)));
    unit.RunUntil([] { return false; }, 5000);
    EXPECT_EQ(unit.conn.tap->CountPrefix("#EW"), 0);
    EXPECT_EQ(Model().ConfigurationFolder.Get(), Folder());
    EXPECT_EQ(view.waiting, 0);
}

TEST(ConfigPageRuleTest, ButtonsNeedRunningFirmwareFrom0135) {
    // Two conditions together: status 3 and a revision of at least 135. So 3 with 134 is off, 3
    // with 135 is on, and 2 with 135 is off.
    struct Case {
        DWORD status;
        WORD revision;
        bool enabled;
    } cases[] = {{3, 134, false}, {3, 135, true}, {3, 200, true}, {2, 135, false}, {0, 135, false}, {3, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsConfigurationAvailable(c.status, c.revision), c.enabled) << c.status << " " << c.revision;
}

TEST(FileDialogRequestTest, FolderOfPath) {
    // The last part is cut off together with the slashes before it, so /home/u//b.bmp gives
    // /home/u. The root keeps its slash, and a bare name has no folder.
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/a.J3Config", "/home/u"}, {"/a.bmp", "/"}, {"a.bmp", ""}, {"/home/u//b.bmp", "/home/u"}};
    for (const auto& [path, folder] : cases) EXPECT_EQ(FolderOfPath(path), folder) << path;
}

// A dialog starts where the user was, or as near to it as what is left allows; a folder of which
// nothing but the root is left gives way to the fallback.
TEST(FileDialogRequestTest, StartsInTheNearestExistingFolder) {
    CScratchHome home;
    const std::string h = home.Path();
    fs::create_directories(h + "/kept/sub");
    fs::create_directories(h + "/default");
    struct Case {
        std::string folder, fallback, fileName;
        std::string expectFolder, expectName;
    } cases[] = {
        {h + "/kept/sub", h + "/default", h + "/kept/sub/a.J3Config", h + "/kept/sub", h + "/kept/sub/a.J3Config"},
        {h + "/kept/sub/", h + "/default", "", h + "/kept/sub", ""},
        {h + "/kept/gone/deeper", h + "/default", h + "/kept/gone/deeper/a.J3Config", h + "/kept",
         h + "/kept/a.J3Config"},
        {"/no-such-j3-folder/x", h + "/default", "a.bmp", h + "/default", "a.bmp"},
        {"", h + "/default/gone", "", h + "/default", ""},
        {"/no-such-j3-folder", "", "", "", ""},
        {"/", "", "", "/", ""},
    };
    for (const Case& c : cases) {
        FileDialogRequest request;
        request.folder = c.folder;
        request.fallbackFolder = c.fallback;
        request.fileName = c.fileName;
        const FileDialogRequest started = StartInExistingFolder(request);
        EXPECT_EQ(started.folder, c.expectFolder) << c.folder;
        EXPECT_EQ(started.fileName, c.expectName) << c.folder;
    }
}

}  // namespace
