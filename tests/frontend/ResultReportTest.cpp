#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "frontend/LoaderRunEnd.h"
#include "frontend/ResultReport.h"
#include "frontend/ServiceJob.h"
#include "frontend/TaskEnd.h"
#include "support/MemoryHistory.h"
#include "support/ModelFixture.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

// A loader that ended with a given result and whose check is never asked for.
class CEndedLoader final : public ILoaderStateMachine {
public:
    BOOL Cancel() override { return FALSE; }
    BOOL CancelWith(const CResult&) override { return FALSE; }
    BOOL IsFinished() const override { return TRUE; }
    const CResult& GetResult() const override { return m_result; }
    void EndOnLostPort(const CResult&) override {}
    void Release() override {}
    LRESULT OnSerialEvent(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    std::string GetName() const override { return "MCU"; }
    std::string GetFileName() const override { return "/fw/j3m0137.hex"; }
    unsigned GetHighestRetries() const override { return 0; }
    unsigned GetTotalRetries() const override { return 0; }
    DWORD VerifyRevision(BOOL) override { return 0; }
    BOOL Start(HWND) override { return FALSE; }
    CResult m_result;
};

// Every kind of result reads the same, and true, wherever it is told: the line of a log and of
// j3cli, the status line and box of a configuration run, the service history's record. Each row
// once came out as another kind's words: EIO as "access denied", a time-out as "cancelled by the
// user", a lost unit as "Bad file descriptor".
TEST(ResultReportTest, EachKindReadsTheSameAndTrueOnEveryChannel) {
    const struct {
        const char* name;
        CResult result;
        std::string text;  // ResultText: the words
        std::string line;  // ResultLine: a log's and j3cli's line
        std::string end;   // the history's end
        std::string code;  // the history's and JSON's code
    } cases[] = {
        {.name = "the program's own code",
         .result = CResult::Program(J3_E_RETRY_LIMIT),
         .text = "Retry limit has been exhausted",
         .line = "Error code 0xE2000044: Retry limit has been exhausted",
         .end = "failed",
         .code = "0xE2000044"},
        {.name = "a system error on a file",
         .result = CResult::System(EACCES, "/fw/j3m0137.hex"),
         .text = "/fw/j3m0137.hex: Permission denied (EACCES)",
         .line = "/fw/j3m0137.hex: Permission denied (EACCES)",
         .end = "failed",
         .code = ""},
        {.name = "errno 5 is no platform code",
         .result = CResult::System(EIO, "/dev/ttyUSB0"),
         .text = "/dev/ttyUSB0: Input/output error (EIO)",
         .line = "/dev/ttyUSB0: Input/output error (EIO)",
         .end = "failed",
         .code = ""},
        {.name = "the unit lost",
         .result = CResult::UnitLost("/dev/ttyUSB0", EIO),
         .text = "the unit or its cable was lost on /dev/ttyUSB0",
         .line = "the unit or its cable was lost on /dev/ttyUSB0",
         .end = "unit lost",
         .code = ""},
        {.name = "the serial server lost",
         .result = CResult::UnitLost("rfc2217://127.0.0.1:4001", EIO),
         .text = "the serial server 127.0.0.1:4001 closed the connection",
         .line = "the serial server 127.0.0.1:4001 closed the connection",
         .end = "unit lost",
         .code = ""},
        {.name = "timed out",
         .result = CResult::TimedOut("an answer from the J3", 5000, "/dev/ttyUSB0"),
         .text = "timed out waiting for an answer from the J3 on /dev/ttyUSB0 for 5 s",
         .line = "timed out waiting for an answer from the J3 on /dev/ttyUSB0 for 5 s",
         .end = "timed out",
         .code = ""},
        {.name = "cancelled by the user",
         .result = CResult::Cancelled(),
         .text = "cancelled by the user",
         .line = "cancelled by the user",
         .end = "cancelled",
         .code = ""},
        {.name = "cancelled by a signal",
         .result = CResult::Signalled(SIGTERM),
         .text = "cancelled by SIGTERM",
         .line = "cancelled by SIGTERM",
         .end = "cancelled",
         .code = ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.result.IsFailure());
        EXPECT_NE(c.result.Code(), 0u) << "a failure is never announced as a success";
        EXPECT_EQ(ResultText(c.result), c.text);
        EXPECT_EQ(ResultLine(c.result), c.line);
        EXPECT_EQ(ResultEnd(c.result), c.end);
        EXPECT_EQ(ResultCodeText(c.result), c.code);

        // The loader's log and the main window's status line.
        CEndedLoader loader;
        const LoaderRunEnd load = FinishLoaderRun(loader, c.result, false);
        ASSERT_FALSE(load.lines.empty());
        EXPECT_EQ(load.lines[0].text, c.line);
        EXPECT_EQ(load.result, c.result);
        EXPECT_FALSE(load.closes);

        // A configuration run: its status line and, for a failure, its box.
        const TaskEnd restore = JudgeConfigRestoreEnd(c.result);
        if (c.result.IsCancel()) {
            EXPECT_EQ(restore.kind, TaskEndKind::Cancelled);
            EXPECT_EQ(restore.StatusText().rfind(LoadString(IDS_RESTORE_CANCELLED), 0), 0u) << restore.StatusText();
        } else {
            EXPECT_EQ(restore.kind, TaskEndKind::Failed) << "a time-out or a lost unit is no cancel";
            EXPECT_EQ(restore.StatusText(), LoadString(IDS_RESTORE_FAILED) + ": " + c.text);
            EXPECT_EQ(restore.BoxText(), c.text);
        }

        // The service history's record.
        CModelFixture f;
        CMemoryHistory history;
        AttachServiceHistory(*f.model, &history);
        {
            CServiceJob job(*f.model, "load");
            job.Finish(c.result);
        }
        AttachServiceHistory(*f.model, nullptr);
        ASSERT_EQ(history.records.size(), 1u);
        EXPECT_EQ(history.records[0].end, c.end);
        EXPECT_EQ(history.records[0].code, c.code);
        EXPECT_EQ(history.records[0].text, c.text);
    }
}

TEST(ResultReportTest, ASignalsCancelNamesTheSignalAndASuccessSaysNothing) {
    EXPECT_EQ(JudgeConfigSaveEnd(CResult::Signalled(SIGHUP)).StatusText(),
              LoadString(IDS_SAVE_CANCELLED) + ": cancelled by SIGHUP");
    EXPECT_EQ(JudgeConfigSaveEnd(CResult::Cancelled()).StatusText(), LoadString(IDS_SAVE_CANCELLED));
    EXPECT_EQ(ResultText(CResult::Ok()), "");
    EXPECT_EQ(ResultEnd(CResult::Ok()), "success");
    EXPECT_EQ(CResult::Ok().Code(), 0u);
}

// A restore cut short after some blocks leaves the unit with a mix of old and new: said in the
// status line, the box and the record, whatever cut it short.
TEST(ResultReportTest, ARestoreEndedPartWaySaysTheUnitIsPartlyWritten) {
    const std::string partly = LoadString(IDS_RESTORE_PARTLY_WRITTEN);
    for (const CResult& why :
         {CResult::TimedOut("an answer from the J3", 4000, "sim0"), CResult::UnitLost("sim0"), CResult::Cancelled()}) {
        SCOPED_TRACE(ResultText(why));
        const TaskEnd end = JudgeConfigRestoreEnd(why, true);
        EXPECT_TRUE(end.partlyWritten);
        EXPECT_NE(end.StatusText().find("; " + partly), std::string::npos) << end.StatusText();
        if (!why.IsCancel()) {
            EXPECT_NE(end.BoxText().find(partly), std::string::npos) << end.BoxText();
        }
        CModelFixture f;
        CMemoryHistory history;
        AttachServiceHistory(*f.model, &history);
        {
            CServiceJob job(*f.model, "config restore");
            job.SetPartlyWritten();
            job.Finish(why);
        }
        AttachServiceHistory(*f.model, nullptr);
        ASSERT_EQ(history.records.size(), 1u);
        EXPECT_EQ(history.records[0].end, "partly written");
        EXPECT_EQ(history.records[0].text, ResultText(why) + "; " + partly);
    }
    EXPECT_FALSE(JudgeConfigRestoreEnd(CResult::Ok(), true).partlyWritten) << "a restore that ended wrote it all";
}

}  // namespace
