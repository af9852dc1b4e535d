/*
 * Drives a model against a simulated unit and checks the records that contacts, firmware loads and
 * configuration runs leave in an attached in-memory history. A test attaches the history before it
 * connects, so the first contact is recorded too; the load and configuration tests then clear that
 * record and count only their own jobs. Runs are started through their dialog entry points and
 * moved on by the fixture's loop until the wanted state is reached. The model is given a pointer
 * to a history it does not own, so each test detaches it before the history is destroyed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PagesFixture.h"
#include "frontend/ConfigRestoreRun.h"
#include "frontend/ConfigSaveRun.h"
#include "frontend/LoaderDialogRun.h"
#include "frontend/ServiceJob.h"
#include "support/AnsweringConfigView.h"
#include "support/FirmwareFolderFixture.h"
#include "support/MemoryHistory.h"
#include "support/ModelFixture.h"
#include "support/RecordingLoaderView.h"
#include "support/Sha256Sum.h"
#include "support/SimUnitConnection.h"
#include "text/MessageTable.h"

namespace {

struct ServiceHistoryRecordTest : ::testing::Test {
    ServiceHistoryRecordTest() { AttachServiceHistory(*f.model, &history); }
    // The destructor body runs before the members are destroyed, so the model lets go of the
    // history while both still exist. Without this the model would outlive the history it points
    // to, because history is declared last and therefore destroyed first.
    ~ServiceHistoryRecordTest() override { AttachServiceHistory(*f.model, nullptr); }

    // Declared before unit, which is built on it; swapping the two would hand the connection a
    // fixture that is not constructed yet.
    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFolderFixture folder;
    CMemoryHistory history;
};

}  // namespace

TEST_F(ServiceHistoryRecordTest, ContactIsRecordedOnlyWhenTheUnitOrARevisionChanged) {
    unit.Connect();
    ASSERT_EQ(history.records.size(), 1u);
    const CServiceRecord& first = history.records[0];
    EXPECT_EQ(first.job, "contact");
    EXPECT_EQ(first.end, "success");
    EXPECT_EQ(first.device, "J3");
    EXPECT_EQ(first.port, "sim0");
    EXPECT_EQ(first.speed, 38400u);
    EXPECT_EQ(first.revisions.at("MCU"), "01.35");
    EXPECT_EQ(first.revisions.at("SVGA"), "02.10");
    EXPECT_EQ(first.revisions.at("FPGA4"), "01.05");
    EXPECT_EQ(first.time.size(), 20u) << first.time;

    // A second contact with nothing changed on the unit. The loop must run idle before the count
    // is checked, or a late record would go unnoticed.
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(history.records.size(), 1u) << "the same unit with the same revisions was recorded again";

    // Changes one revision in the simulated unit itself, so the model can learn of it only through
    // the next contact. The number 140 is recorded as "01.40", under the key FPGA2 for index 2.
    unit.device->Revisions().fpga[2] = 140;
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(history.records.size(), 2u);
    EXPECT_EQ(history.records[1].revisions.at("FPGA2"), "01.40");
}

TEST_F(ServiceHistoryRecordTest, EveryLoadEndIsRecordedWithItsFileAndRevisions) {
    const struct {
        // Fields a row leaves out take their defaults: no faults and no cancel. The success row
        // therefore runs a plain load to its end.
        const char* name;
        const char* faults = "";
        bool cancelMidway = false;
        const char* end;
        // The rejected row expects 0xE2000044, the code that ResultReportTest.cpp gets from
        // J3_E_RETRY_LIMIT. A lost unit and a cancel have no such number and are told apart by end
        // and text.
        const char* code;  // only the program's own codes are kept as numbers
        const char* text;  // empty: not checked
        // Expected revisionAfter: 01.36 once the load succeeded, empty for the loads that did not.
        const char* after;
    } cases[] = {
        {.name = "success", .end = "success", .code = "", .text = "", .after = "01.36"},
        {.name = "every packet rejected",
         .faults = "reject=0x100",
         .end = "failed",
         .code = "0xE2000044",
         .text = "",
         .after = ""},
        {.name = "unit hangs up",
         .faults = "hang-up-at=20",
         .end = "unit lost",
         .code = "",
         .text = "the unit or its cable was lost on sim0",
         .after = ""},
        {.name = "cancelled",
         .cancelMidway = true,
         .end = "cancelled",
         .code = "",
         .text = "cancelled by the user",
         .after = ""},
    };
    // Each row builds its own model, history and unit, so a fault or a half-done load cannot carry
    // over into the next row. From the test fixture only the firmware folder is used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CModelFixture fixture;
        CMemoryHistory records;
        AttachServiceHistory(*fixture.model, &records);
        CSimUnitConnection sim(fixture);
        sim.Connect({}, {}, c.faults);
        ASSERT_TRUE(fixture.model->GiveUnitSerial(4711));
        // Drops what connecting has recorded, so that the load's record is the single one expected
        // below.
        records.records.clear();
        const std::string file = folder.Mcu("j3m0136.hex", "01.36");
        fixture.model->McuFirmwareFile.Set(MakeRevisionedFileName(file));
        CRecordingLoaderView view;
        {
            CLoaderDialogRun run(*fixture.model, CModel::LOADER_MCU, 0, view, fixture.frame.GetHwnd());
            run.Shown();
            ASSERT_NE(run.Machine(), nullptr);
            if (c.cancelMidway) {
                // Progress above zero shows that the load is under way, so hiding the dialog
                // cancels a running load and not one that has yet to begin.
                ASSERT_TRUE(fixture.loop.RunUntil([&] { return fixture.model->ProgressPosition.Get() > 0; }, 600000));
                run.Hidden();
            } else {
                ASSERT_TRUE(fixture.loop.RunUntil([&] { return run.Machine()->IsFinished() != FALSE; }, 3600000));
            }
        }
        // The run has been destroyed with its block by now, so exactly one record also means that
        // hiding the dialog and then destroying the run do not record the same end twice.
        ASSERT_EQ(records.records.size(), 1u);
        const CServiceRecord& r = records.records[0];
        EXPECT_EQ(r.job, "load");
        EXPECT_EQ(r.part, "MCU");
        EXPECT_EQ(r.file, file);
        EXPECT_EQ(r.fileRevision, "01.36");
        EXPECT_EQ(r.revisionBefore, "01.35");
        EXPECT_EQ(r.revisionAfter, c.after);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.code, c.code);
        if (*c.text != '\0') {
            EXPECT_EQ(r.text, c.text);
        }
        EXPECT_EQ(r.port, "sim0");
        // The unit the load began with, also when it was lost on the way.
        EXPECT_EQ(r.serialNumber, 4711);
        if (std::string(c.end) == "success") {
            EXPECT_EQ(fixture.model->SerialNumber.Get(), 4711) << "the unit found again after its reset";
            EXPECT_GT(r.durationSeconds, 20) << "the reset wait alone is 20 s";
        }
        // records is declared after fixture and is destroyed first, so it has to be detached at
        // the end of each pass.
        AttachServiceHistory(*fixture.model, nullptr);
    }
}

TEST(ServiceHistoryConfigTest, SaveAndRestoreAreRecordedWithTheFileAndTheSerialNumberItCarries) {
    CSimUnitFixture unit;
    CMemoryHistory history;
    AttachServiceHistory(unit.Model(), &history);
    ASSERT_TRUE(unit.Connect());
    history.records.clear();
    // Set in the model before the save, so that the number travels into the file; the restore must
    // report the same 4321 as fileSerialNumber.
    unit.Model().SerialNumber.Set(4321);
    const std::string path = unit.home.Path() + "/saved.J3Config";
    {
        CAnsweringConfigView view(path);
        CConfigSaveRun run(unit.Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        // The view gets its end value when the run is over. Only then may the block destroy the
        // run, since destroying it earlier counts as a cancel, as the last block shows.
        ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    }
    {
        CAnsweringConfigView view(path);
        CConfigRestoreRun run(unit.Model(), unit.f.frame.GetHwnd(), view);
        run.OnShown();
        ASSERT_TRUE(unit.RunUntil([&] { return view.ended.has_value(); }));
    }
    // A restore cut short by closing the dialog in the middle of the write.
    {
        CAnsweringConfigView view(path);
        // Held by pointer so that the run can be destroyed at a chosen moment, while the view it
        // refers to is still alive.
        auto run = std::make_unique<CConfigRestoreRun>(unit.Model(), unit.f.frame.GetHwnd(), view);
        run->OnShown();
        ASSERT_TRUE(unit.RunUntil([&] { return unit.Model().ProgressPosition.Get() > 0; }));
        run.reset();
    }
    AttachServiceHistory(unit.Model(), nullptr);
    ASSERT_EQ(history.records.size(), 3u);
    EXPECT_EQ(history.records[0].job, "config save");
    EXPECT_EQ(history.records[0].file, path);
    EXPECT_EQ(history.records[0].end, "success");
    EXPECT_EQ(history.records[0].serialNumber, 4321);
    // The bytes the save wrote, and those the restores read back.
    EXPECT_EQ(history.records[0].fileSha256, Sha256Sum(path));
    EXPECT_EQ(history.records[1].fileSha256, Sha256Sum(path));
    // The cancelled restore carries the hash of the whole file as well, although the run stopped
    // before its end.
    EXPECT_EQ(history.records[2].fileSha256, Sha256Sum(path));
    EXPECT_EQ(history.records[1].job, "config restore");
    EXPECT_EQ(history.records[1].fileSerialNumber, 4321);
    EXPECT_EQ(history.records[1].end, "success");
    EXPECT_EQ(history.records[2].end, "cancelled");
}
