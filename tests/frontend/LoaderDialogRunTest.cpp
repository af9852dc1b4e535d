#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "frontend/ExitRequest.h"
#include "frontend/LoaderDialogRun.h"
#include "frontend/ProgramLines.h"
#include "support/FirmwareFolderFixture.h"
#include "support/MemoryHistory.h"
#include "support/ModelFixture.h"
#include "support/RecordingLoaderView.h"
#include "support/SimUnitConnection.h"
#include "text/Format.h"

namespace {

bool Has(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}
// For lines whose tail is not fixed, such as the one starting with "2609 blocks in "; Has() needs
// the whole line to match.
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class LoaderDialogRunTest : public ::testing::Test {
protected:
    // Runs an MCU load of `file` in the run until the machine has finished.
    void LoadMcu(const std::string& file) {
        // The file must be in the model before Shown() starts the load. The assertions below leave
        // this helper only, so the calling test carries on after a failed one.
        f.model->McuFirmwareFile.Set(MakeRevisionedFileName(file));
        run = std::make_unique<CLoaderDialogRun>(*f.model, CModel::LOADER_MCU, 0, view, f.frame.GetHwnd());
        run->Initialize();
        run->Shown();
        ASSERT_NE(run->Machine(), nullptr);
        ASSERT_TRUE(f.loop.RunUntil([&] { return run->Machine()->IsFinished() != FALSE; }, 3600000));
    }

    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFolderFixture folder;
    CRecordingLoaderView view;
    // Declared last and so destroyed first, while the model and view it was given still exist.
    std::unique_ptr<CLoaderDialogRun> run;
};

TEST_F(LoaderDialogRunTest, FirstLinesTitleProgressAndASuccessThatClosesItself) {
    unit.Connect();
    LoadMcu(folder.Mcu("j3m0136.hex", "01.36"));
    ASSERT_GE(view.log.size(), 3u);
    EXPECT_EQ(view.log[0], GetProgramRevisionLine());
    EXPECT_EQ(view.log[1], GetOsVersionText());
    EXPECT_EQ(view.log[0].rfind("J3 Utility Revision ", 0), 0u) << view.log[0];
    EXPECT_EQ(view.log[1].rfind("Linux ", 0), 0u) << view.log[1];
    EXPECT_EQ(view.log[2], "J3 MCU revision 01.35. RS-232 speed 38400 bit/s.");
    // The three first lines are status lines of the main frame as well.
    EXPECT_TRUE(Has(f.frame.status, view.log[2]));
    EXPECT_EQ(view.title, "Sending MCU Firmware");

    EXPECT_EQ(view.range, 0x5180u);
    EXPECT_EQ(view.position, 0x5180u);
    EXPECT_EQ(view.results, std::vector<int>{1});
    EXPECT_EQ(view.wait, 0);
    EXPECT_EQ(view.button, "Close");
    EXPECT_EQ(f.model->McuRevision.Get(), 136u);
    // The revision check always reports what it compared.
    EXPECT_TRUE(Has(view.log, "Loaded MCU firmware revision 01.36\r\nJ3 responded with revision 01.36"));
    EXPECT_TRUE(Has(view.log, "MCU verification succeeded"));
    EXPECT_TRUE(Has(view.log, "MCU firmware load is complete"));
    EXPECT_TRUE(HasPrefix(view.log, "2609 packets in "));
    EXPECT_FALSE(HasPrefix(view.log, "Total number of retries"));
    EXPECT_FALSE(Has(view.log, "Click \"Close\" to close this window"));
    // With VerboseLogging off the verbose success line stays out of the main frame.
    EXPECT_FALSE(Has(f.frame.status, "MCU verification succeeded"));
    EXPECT_TRUE(Has(f.frame.status, "MCU firmware load is complete"));

    run->Hidden();
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);
}

TEST_F(LoaderDialogRunTest, EndOfRunOutcomes) {
    // Each case says where it differs from a J3 sent a good MCU file without faults.
    const struct {
        const char* name;
        const char* identity = "J3";
        const char* faults = "";
        const char* file = "j3m0136.hex";  // name
        const char* carries = "01.36";     // revision inside
        DWORD result;
        std::vector<std::string> shown;
        std::vector<std::string> absent;
    } cases[] = {
        {.name = "retries counted",
         .faults = "reject=3x2,reject=7",
         .result = 0,
         .shown = {"Total number of retries was 3", "Highest number of retries for any block was 2",
                   "MCU firmware load is complete"},
         .absent = {"Click \"Close\" to close this window"}},
        {.name = "every packet rejected",
         .faults = "reject=0x100",
         .result = J3_E_RETRY_LIMIT,
         .shown = {"Error code 0xE2000044: Retry limit has been exhausted", "MCU verification failed. Reload MCU.",
                   "Click \"Close\" to close this window"},
         .absent = {"MCU firmware load is complete"}},
        {.name = "wrong revision",
         .carries = "01.37",
         .result = J3_E_REVISION_VERIFY_FAILED,
         .shown = {"Error code 0xE2000046: Revision number verification failed", "MCU verification failed. Reload MCU.",
                   "Click \"Close\" to close this window"},
         .absent = {"MCU firmware load is complete"}},
        // Another device: reported, but there is nothing to reload.
        {.name = "wrong device",
         .identity = "R6-3",
         .result = J3_E_UNEXPECTED_DEVICE,
         .shown = {"Error code 0xE200004E: Unexpected device (e.g. M3 vs MV3)", "Click \"Close\" to close this window"},
         .absent = {"MCU verification failed. Reload MCU.", "MCU firmware load is complete"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelFixture fixture;
        CSimUnitConnection sim(fixture);
        SimDeviceOptions options;
        options.identity = c.identity;
        sim.Connect(options, {}, c.faults);
        CRecordingLoaderView v;
        fixture.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu(c.file, c.carries)));
        CLoaderDialogRun r(*fixture.model, CModel::LOADER_MCU, 0, v, fixture.frame.GetHwnd());
        r.Initialize();
        r.Shown();
        ASSERT_NE(r.Machine(), nullptr);
        ASSERT_TRUE(fixture.loop.RunUntil([&] { return r.Machine()->IsFinished() != FALSE; }, 3600000));
        EXPECT_EQ(r.RunResult().Code(), c.result);
        for (const std::string& line : c.shown) EXPECT_TRUE(Has(v.log, line)) << line;
        for (const std::string& line : c.absent) EXPECT_FALSE(Has(v.log, line)) << line;
        EXPECT_EQ(v.button, "Close");
        EXPECT_EQ(v.wait, 0);
        // A failure keeps the dialog open; closing it then ends with 2, without a question.
        if (c.result != 0) {
            EXPECT_TRUE(v.results.empty());
            const size_t boxes = fixture.boxes.shown.size();
            r.CloseRequest();
            EXPECT_EQ(v.results, std::vector<int>{2});
            EXPECT_EQ(fixture.boxes.shown.size(), boxes);
        }
        r.Hidden();
    }
}

// Shown without a Close button (j3cli at a terminal), the end asks no one to click it: not in the
// log, not on the status line (j3cli printed the line, and put it in its JSON stream).
TEST_F(LoaderDialogRunTest, WithoutACloseButtonTheEndAsksForNoClick) {
    const struct {
        const char* name;
        const char* faults;
        bool trace;
        DWORD result;
    } cases[] = {
        {"failed", "reject=0x100", false, J3_E_RETRY_LIMIT},
        {"succeeded with trace on", "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelFixture fixture;
        CSimUnitConnection sim(fixture);
        sim.Connect({}, {}, c.faults);
        fixture.model->Trace.Set(c.trace ? 1 : 0);
        CRecordingLoaderView v;
        v.closeButton = false;
        fixture.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
        CLoaderDialogRun r(*fixture.model, CModel::LOADER_MCU, 0, v, fixture.frame.GetHwnd());
        r.Shown();
        ASSERT_NE(r.Machine(), nullptr);
        ASSERT_TRUE(fixture.loop.RunUntil([&] { return r.Machine()->IsFinished() != FALSE; }, 3600000));
        EXPECT_EQ(r.RunResult().Code(), c.result);
        EXPECT_FALSE(Has(v.log, "Click \"Close\" to close this window"));
        EXPECT_FALSE(Has(fixture.frame.status, "Click \"Close\" to close this window"));
        if (c.result != 0) {
            EXPECT_TRUE(Has(v.log, "Error code 0xE2000044: Retry limit has been exhausted"));
        }
        r.Hidden();
    }
}

TEST_F(LoaderDialogRunTest, TraceKeepsASuccessOpenUntilClosed) {
    unit.Connect();
    // Set before the load, as it decides whether trace lines are logged and whether a success
    // closes the dialog by itself.
    f.model->Trace.Set(1);
    LoadMcu(folder.Mcu("j3m0136.hex", "01.36"));
    EXPECT_TRUE(view.results.empty());
    EXPECT_EQ(view.log.back(), "Click \"Close\" to close this window");
    // The closing hint is the dialog's own: it is not a status line.
    EXPECT_FALSE(Has(f.frame.status, "Click \"Close\" to close this window"));
    EXPECT_TRUE(HasPrefix(view.log, "McuEntryState") || view.log.size() > 40u) << "trace lines reach the log";
    run->CloseRequest();
    // Trace delays the end but does not change it: the result is still the 1 of a success.
    EXPECT_EQ(view.results, std::vector<int>{1});
}

TEST_F(LoaderDialogRunTest, CloseWhileLoadingAsksFirstAndAYesReleasesTheMachine) {
    unit.Connect();
    f.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
    run = std::make_unique<CLoaderDialogRun>(*f.model, CModel::LOADER_MCU, 0, view, f.frame.GetHwnd());
    run->Shown();
    ASSERT_TRUE(f.loop.RunUntil([&] { return view.position >= 0x1000; }, 3600000));

    f.boxes.answers = {IDNO};
    run->CloseRequest();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "Critical Operation in Progress");
    // The question is about the load, not about closing the program.
    EXPECT_EQ(f.boxes.shown[0].text,
              "Do you want to cancel the MCU firmware load?\r\nThe load stops where it is, and the unit may be left "
              "without working MCU firmware until it is sent again.");
    EXPECT_EQ(f.boxes.shown[0].style, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_TRUE(view.results.empty());
    EXPECT_TRUE(run->IsRunning());
    ASSERT_TRUE(f.loop.RunUntil([&] { return view.position >= 0x2000; }, 3600000)) << "a No lets the load go on";

    f.boxes.answers = {IDYES};
    run->CloseRequest();
    EXPECT_EQ(view.results, std::vector<int>{2});
    // The cancel says what the unit is left with, in the log and on the status line.
    const std::vector<std::string> cancelLines = {
        "The MCU firmware load was cancelled",
        "The MCU load did not finish: the unit stays in its boot loader; send the MCU firmware again."};
    ASSERT_GE(view.log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(view.log.end() - 2, view.log.end()), cancelLines);
    EXPECT_TRUE(Has(f.frame.status, cancelLines[1]));
    EXPECT_EQ(run->Outcome().result, CResult::Cancelled());
    EXPECT_TRUE(run->Outcome().dataSent);
    EXPECT_FALSE(run->Outcome().Succeeded());
    run->Hidden();
    EXPECT_EQ(f.model->m_pTaskMachine, nullptr);
    EXPECT_EQ(run->Machine(), nullptr);
    // Released mid-run: nothing more goes to the unit, and no verification was made.
    const size_t written = unit.tap->writes.size();
    f.loop.RunUntil([] { return false; }, 60000);
    EXPECT_EQ(unit.tap->writes.size(), written);
    EXPECT_FALSE(HasPrefix(view.log, "Loaded MCU firmware revision"));
    EXPECT_FALSE(HasPrefix(view.log, "Error code"));
}

// A signal that ends the program while the cancel question is open is its Yes: the question is
// answered, the load cancelled and recorded so, and a load due after it (the next of a chain)
// sends nothing. Before, the signal's close answered No and the load went on.
TEST_F(LoaderDialogRunTest, SignalAnswersTheCancelQuestionYesAndTheNextLoadDoesNotStart) {
    CExitRequest request;
    const CExitRequestScope installed(request);
    CMemoryHistory history;
    AttachServiceHistory(*f.model, &history);
    unit.Connect();
    history.records.clear();
    f.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
    // Declared after the history, which must outlive their records.
    CLoaderDialogRun first(*f.model, CModel::LOADER_MCU, 0, view, f.frame.GetHwnd());
    first.Shown();
    ASSERT_TRUE(f.loop.RunUntil([&] { return view.position >= 0x1000; }, 3600000));
    EXPECT_TRUE(request.HasJobs());
    f.boxes.whileOpen = [&] { request.Request(SIGTERM); };
    first.CloseRequest();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.answeredFromOutside, std::vector<int>{IDYES});
    EXPECT_EQ(view.results, std::vector<int>{2});
    EXPECT_EQ(first.Outcome().result, CResult::Signalled(SIGTERM));
    EXPECT_EQ(first.ExitSignal(), SIGTERM);
    EXPECT_TRUE(Has(view.log, "The MCU firmware load was cancelled"));
    first.Hidden();
    EXPECT_FALSE(request.HasJobs());
    ASSERT_EQ(history.records.size(), 1u);
    EXPECT_EQ(history.records[0].end, "cancelled");
    EXPECT_EQ(history.records[0].text, "cancelled by SIGTERM");

    CRecordingLoaderView nextView;
    CLoaderDialogRun next(*f.model, CModel::LOADER_MCU, 0, nextView, f.frame.GetHwnd());
    unit.tap->writes.clear();
    next.Shown();
    EXPECT_EQ(nextView.results, std::vector<int>{2});
    EXPECT_EQ(next.Outcome().result, CResult::Signalled(SIGTERM));
    EXPECT_FALSE(next.Outcome().dataSent);
    f.loop.RunUntil([] { return false; }, 60000);
    EXPECT_TRUE(unit.tap->writes.empty()) << "nothing of the next load went out";
    next.Hidden();
    EXPECT_EQ(history.records.size(), 1u) << "a load never begun is no job";
    AttachServiceHistory(*f.model, nullptr);
}

// A load cut short kept its last "... s left" under the bar; a load that never began showed the
// last load's 80 %. The bar and its text show what really went out.
TEST_F(LoaderDialogRunTest, AfterAFailureTheBarShowsWhatWasReallySent) {
    const struct {
        const char* name;
        const char* faults;
        bool spoilFile;
        DWORD position;
        const char* rate;
    } cases[] = {
        {"hang-up halfway", "hang-up-at=1300", false, 1300 * 8, "Stopped after 1300 packets, 49 % of the image"},
        {"file refused at start", "", true, 0, "Stopped after 0 packets, 0 % of the image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelFixture fixture;
        CSimUnitConnection sim(fixture);
        sim.Connect({}, {}, c.faults);
        // What the last load left in the model.
        fixture.model->ProgressRange.Set(100);
        fixture.model->ProgressPosition.Set(80);
        std::string file = folder.Mcu("j3m0136.hex", "01.36");
        if (c.spoilFile) file = folder.Write("j3m0136.hex", ":10400000FFFF\n");
        fixture.model->McuFirmwareFile.Set(MakeRevisionedFileName(file));
        CRecordingLoaderView v;
        CLoaderDialogRun r(*fixture.model, CModel::LOADER_MCU, 0, v, fixture.frame.GetHwnd());
        r.Shown();
        ASSERT_NE(r.Machine(), nullptr);
        EXPECT_NE(v.position, 80u);
        ASSERT_TRUE(fixture.loop.RunUntil([&] { return r.Machine()->IsFinished() != FALSE; }, 3600000));
        EXPECT_NE(r.RunResult().Code(), 0u);
        EXPECT_EQ(v.position, c.position);
        EXPECT_EQ(v.rate, c.rate);
        EXPECT_EQ(r.Outcome().dataSent, c.position != 0);
        r.Hidden();
    }
}

// The unit's reset after the last packet is a fixed 20 s wait: it counts down under the bar.
TEST_F(LoaderDialogRunTest, FixedWaitsCountDown) {
    unit.Connect();
    LoadMcu(folder.Mcu("j3m0136.hex", "01.36"));
    std::vector<std::string> waits;
    for (const std::string& r : view.rates)
        if (r.rfind("Waiting for the unit: ", 0) == 0) waits.push_back(r);
    ASSERT_FALSE(waits.empty());
    for (const char* left : {"20 s left", "10 s left", "1 s left"})
        EXPECT_TRUE(Has(waits, std::string("Waiting for the unit: ") + left)) << left;
    // Once the load is over the bar's text is its summary, no time left.
    EXPECT_EQ(view.rate.rfind("2609 packets in ", 0), 0u) << view.rate;
}

// A terminal shows no rate under a bar: the text of each packet's rate was made for nothing,
// at a cost to every packet's turnaround. The end's summary is still handed over.
TEST_F(LoaderDialogRunTest, AViewThatShowsNoRateIsNotGivenOneForEachPacket) {
    unit.Connect();
    view.showsRate = false;
    LoadMcu(folder.Mcu("j3m0136.hex", "01.36"));
    EXPECT_EQ(view.position, view.range);
    // The waits' countdown (a line a second) and the summary, not one for each of 2609 packets.
    EXPECT_LT(view.rateCalls, 100u);
    EXPECT_EQ(view.rate.rfind("2609 packets in ", 0), 0u) << view.rate;
}

TEST_F(LoaderDialogRunTest, NoMachineCannotEndAsASuccess) {
    unit.Connect();
    f.model->McuFirmwareFile.Set(MakeRevisionedFileName(folder.Mcu("j3m0136.hex", "01.36")));
    // Another load holds the task slot and runs.
    ILoaderStateMachine* busy = f.model->CreateLoaderMachine(CModel::LOADER_MCU, 0);
    ASSERT_NE(busy, nullptr);
    ASSERT_TRUE(busy->Start(f.frame.GetHwnd()));
    run = std::make_unique<CLoaderDialogRun>(*f.model, CModel::LOADER_SVGA, 0, view, f.frame.GetHwnd());
    run->Shown();
    // Shown() gets no machine because the slot is taken, and the button reads "Close" at once
    // since there is nothing to cancel.
    EXPECT_EQ(run->Machine(), nullptr);
    EXPECT_EQ(view.button, "Close");
    run->CloseRequest();
    // With no load made the result must be 2; a 1 would report the SVGA as loaded.
    EXPECT_EQ(view.results, std::vector<int>{2});
    run->Hidden();
    // Hidden() empties the slot after a run that had its own machine, as the tests above check;
    // this run had none, so the MCU load must stay in place.
    EXPECT_EQ(f.model->m_pTaskMachine.get(), busy) << "the other load is left alone";
}

}  // namespace
