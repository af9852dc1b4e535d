#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/ContactOutcome.h"
#include "frontend/ImagePage.h"
#include "frontend/LoaderDialogRun.h"
#include "machines/CaptureImageStateMachine.h"
#include "support/FirmwareFolderFixture.h"
#include "support/ModelFixture.h"
#include "support/RecordingLoaderView.h"
#include "support/SimUnitConnection.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

// The shared front-end layer driven the way a front end drives it: the tests' frame is built on
// the frame router, a loader run plays the loader dialog, all against the simulated unit in
// virtual time.

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class FrontEndLayerTest : public ::testing::Test {
protected:
    void Connect(const std::string& faults = "") {
        unit.Attach({}, {}, faults);
        f.model->Port.Set("sim0");
        const ContactReport report = RunContact(*f.model, 600000);
        ASSERT_EQ(report.outcome, ContactOutcome::Ready);
        ASSERT_EQ(report.device, "J3");
    }
    // The FPGA file for slot 2 whose name promises `named` while its content loads `loads`.
    void UseFpgaFile(const std::string& named, const std::string& loads) {
        const std::string name = "j3f2_" + named.substr(0, 2) + named.substr(3, 2) + ".bin";
        f.model->FpgaFirmwareFiles.Set(2, MakeRevisionedFileName(folder.Fpga(name, 2, loads)));
    }
    // Shows the run as the dialog does and waits for the end of the load (not of the dialog).
    void RunToEnd(CLoaderDialogRun& run) {
        run.Shown();
        ASSERT_NE(run.Machine(), nullptr);
        ASSERT_TRUE(f.loop.RunUntil([&] { return !run.IsRunning(); }, 36000000));
    }
    std::vector<std::string> StatusSince(size_t first) const {
        return {f.frame.status.begin() + static_cast<long>(first), f.frame.status.end()};
    }

    CModelFixture f;
    CFirmwareFolderFixture folder;
    CRecordingLoaderView view;
    CSimUnitConnection unit{f};
};

TEST_F(FrontEndLayerTest, ContactThroughTheRouterShowsTheUnitAndGivesIdleMessagesToThePage) {
    Connect();
    // The router showed the firmware status line when the run published the status.
    ASSERT_FALSE(f.frame.shown.empty());
    EXPECT_EQ(f.frame.shown.back(), GetFirmwareStatusLine(*f.model));
    EXPECT_EQ(f.frame.shown.back(), Format(IDS_MCU_REVISION_STATUS, "J3", "01.35", 38400u));
    // Verbose lines were sent but not shown: VerboseLogging is off.
    EXPECT_FALSE(f.frame.verbose.empty());
    EXPECT_FALSE(Contains(f.frame.shown, f.frame.verbose.front()));

    // Nothing runs now: serial events (the unit's chatter among them) and timers are the page's.
    const int events = f.frame.pageSerialEvents;
    PostMessage(f.frame.GetHwnd(), WM_SERIAL_EVENT, EV_RXCHAR, 0);
    PostMessage(f.frame.GetHwnd(), WM_TIMER, 99, 0);
    f.loop.RunUntil([&] { return f.frame.pageTimers == 1; }, 1000);
    EXPECT_GT(f.frame.pageSerialEvents, events);
    EXPECT_EQ(f.frame.pageTimers, 1);
}

// The whole end of a run reaches the main window: the revision line, the error, the reload
// request and the close prompt; the dialog waits to be closed and then ends as a failure. The
// MCU fixture under its own name is what j3cli's load must refuse (it carries 01.37), here in
// virtual time through the same dialog run the command uses.
TEST_F(FrontEndLayerTest, LoadOfTheWrongRevisionEndsWithItsLinesOnTheMainWindow) {
    Connect();
    const std::string fixture = std::string(J3_SOURCE_DIR) + "/tests/sim/loaders/fixtures/j3m0136.hex";
    f.model->McuFirmwareFile.Set(MakeRevisionedFileName(fixture));
    CLoaderDialogRun run(*f.model, CModel::LOADER_MCU, 0, view, f.frame.GetHwnd());
    const size_t first = f.frame.status.size();
    RunToEnd(run);

    EXPECT_EQ(run.RunResult().Code(), J3_E_REVISION_VERIFY_FAILED);
    const std::vector<std::string> status = StatusSince(first);
    // The MCU loader's check says "Reload" itself; the dialog's end says it again.
    ASSERT_GE(status.size(), 5u);
    const std::vector<std::string> tail(status.end() - 5, status.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        Format(IDS_LOADED_REVISION, "MCU", "01.36", "J3", "01.37"),
                        Format(IDS_VERIFICATION_FAILED, "MCU", "MCU"),
                        Format(IDS_ERROR_CODE, J3_E_REVISION_VERIFY_FAILED, GetErrorText(J3_E_REVISION_VERIFY_FAILED)),
                        Format(IDS_VERIFICATION_FAILED, "MCU", "MCU"),
                        LoadString(IDS_CLICK_CLOSE),
                    }));
    // The router showed them as status lines; the dialog's log holds them too.
    EXPECT_EQ(f.frame.shown.back(), LoadString(IDS_CLICK_CLOSE));
    EXPECT_EQ(view.log.back(), LoadString(IDS_CLICK_CLOSE));
    EXPECT_EQ(f.frame.finished.back(), 0u);  // the load itself went through
    EXPECT_TRUE(view.results.empty());
    run.CloseRequest();
    EXPECT_EQ(view.results, std::vector<int>{2});
}

TEST_F(FrontEndLayerTest, CaptureEndsWithThePictureHeldAndTheFrameTold) {
    Connect();
    ICaptureImageStateMachine* capture = f.model->CreateCaptureImageMachine();
    ASSERT_NE(capture, nullptr);
    ASSERT_TRUE(capture->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return capture->IsFinished() != FALSE; }, 600000));
    ASSERT_EQ(f.frame.finished, std::vector<DWORD>{0u});
    EXPECT_EQ(capture->GetResult().Code(), 0u);
    const bool held = f.model->CapturedImage.Get() != nullptr;
    ASSERT_TRUE(held);
    EXPECT_TRUE(ReadBitmapLayout(*f.model->CapturedImage.Get()).has_value());
    EXPECT_TRUE(ShouldCopyCapture(CResult::Ok(), *f.model));
    EXPECT_EQ(JudgeCaptureEnd(CResult::Ok(), *f.model, true, true).statusLine, LoadString(IDS_BITMAP_COPIED));
}

}  // namespace
