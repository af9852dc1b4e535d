/*
 * Checks how a finished load is summed up: which lines it reports, in which order, what its result
 * is, and whether its window closes by itself. A stub loader supplies retry counts and a revision
 * check answer, and FinishLoaderRun turns these, the run's result and the trace flag into a
 * LoaderRunEnd. One table drives it all, and each row gets a fresh stub, so the recorded checks of
 * one row can't leak into the next. Nothing is loaded and no message loop runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/LoaderRunEnd.h"
#include "text/MessageTable.h"

namespace {

// A loader that has ended: its retry figures and what its revision check answers.
class CEndedLoader final : public ILoaderStateMachine {
public:
    BOOL Cancel() override { return FALSE; }
    BOOL IsFinished() const override { return TRUE; }
    BOOL CancelWith(const CResult&) override { return FALSE; }
    // Stays at its default in each case: the run's result reaches FinishLoaderRun as an argument,
    // so a failed row fails through that argument and not through the loader.
    const CResult& GetResult() const override { return m_result; }
    void EndOnLostPort(const CResult&) override {}
    void Release() override {}
    LRESULT OnSerialEvent(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&) override { return 0; }
    std::string GetName() const override { return "SVGA"; }
    std::string GetFileName() const override { return "/fw/j3s0211.hex"; }
    unsigned GetHighestRetries() const override { return highest; }
    unsigned GetTotalRetries() const override { return total; }
    // Records the flag before answering, so the test sees both how often the check was made and
    // with which argument.
    DWORD VerifyRevision(BOOL alwaysReport) override {
        verified.push_back(alwaysReport);
        return verifyResult;
    }
    BOOL Start(HWND) override { return FALSE; }

    unsigned highest = 0, total = 0;
    DWORD verifyResult = 0;
    std::vector<BOOL> verified;
    CResult m_result;
};

using L = LoaderEndLine;

// The expected lines keep one order: retry figures, the error or cancel text, the verification
// outcome, then the closing hint. With 7 retries in total and 3 at most for a block, two status
// lines precede the two of a good load, and the window still closes. A lost unit gets the reload
// advice although no revision check is made; a cancel and an unexpected device do not.
TEST(LoaderRunEndTest, LinesResultAndClosingForEachEnd) {
    // Shared by the rows that succeed, so the trace and retry rows show only what they add around
    // these two lines.
    const std::vector<L> good = {{L::Verbose, "SVGA verification succeeded"},
                                 {L::Status, "SVGA firmware load is complete"}};
    // Each case says where its load differs from a good one without retries.
    const struct {
        const char* name;
        CResult result = {};
        // Has an effect only in rows whose result is a success, since the others never reach the
        // revision check.
        DWORD verifyResult = 0;
        unsigned total = 0, highest = 0;
        bool trace = false;
        LoaderRunEnd expected;
        // Whether the revision check must be made, exactly once; false means not at all.
        bool verifies;
    } cases[] = {
        {.name = "good load", .expected = {.result = {}, .lines = good, .closes = true}, .verifies = true},
        {.name = "good load with Trace",
         .trace = true,
         .expected = {.result = {},
                      .lines = {good[0], good[1], {L::LogOnly, "Click \"Close\" to close this window"}},
                      .closes = false},
         .verifies = true},
        {.name = "retries",
         .total = 7,
         .highest = 3,
         .expected = {.result = {},
                      .lines = {{L::Status, "Total number of retries was 7"},
                                {L::Status, "Highest number of retries for any block was 3"},
                                good[0],
                                good[1]},
                      .closes = true},
         .verifies = true},
        {.name = "revision differs",
         .verifyResult = J3_E_REVISION_VERIFY_FAILED,
         .expected = {.result = CResult::Program(J3_E_REVISION_VERIFY_FAILED),
                      .lines = {{L::Status, "Error code 0xE2000046: Revision number verification failed"},
                                {L::Status, "SVGA verification failed. Reload SVGA."},
                                {L::Status, "Click \"Close\" to close this window"}},
                      .closes = false},
         .verifies = true},
        {.name = "cancelled",
         .result = CResult::Cancelled(),
         .total = 1,
         .highest = 1,
         .trace = true,
         .expected = {.result = CResult::Cancelled(),
                      .lines = {{L::Status, "Total number of retries was 1"},
                                {L::Status, "Highest number of retries for any block was 1"},
                                {L::Status, "cancelled by the user"},
                                {L::Status, "Click \"Close\" to close this window"}},
                      .closes = false},
         .verifies = false},
        {.name = "unit lost",
         .result = CResult::UnitLost("/dev/ttyUSB0", EIO),
         .expected = {.result = CResult::UnitLost("/dev/ttyUSB0", EIO),
                      .lines = {{L::Status, "the unit or its cable was lost on /dev/ttyUSB0"},
                                {L::Status, "SVGA verification failed. Reload SVGA."},
                                {L::Status, "Click \"Close\" to close this window"}},
                      .closes = false},
         .verifies = false},
        {.name = "another device",
         .result = CResult::Program(J3_E_UNEXPECTED_DEVICE),
         .expected = {.result = CResult::Program(J3_E_UNEXPECTED_DEVICE),
                      .lines = {{L::Status, "Error code 0xE200004E: Unexpected device (e.g. M3 vs MV3)"},
                                {L::Status, "Click \"Close\" to close this window"}},
                      .closes = false},
         .verifies = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEndedLoader loader;
        loader.total = c.total;
        loader.highest = c.highest;
        loader.verifyResult = c.verifyResult;
        LoaderRunEnd end = FinishLoaderRun(loader, c.result, c.trace);
        EXPECT_EQ(end.result, c.expected.result);
        EXPECT_EQ(end.closes, c.expected.closes);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the same
        // i.
        ASSERT_EQ(end.lines.size(), c.expected.lines.size());
        for (size_t i = 0; i < end.lines.size(); ++i) {
            // The kind matters as much as the text: the closing hint is LogOnly after a traced
            // success but Status after a failure.
            EXPECT_EQ(end.lines[i].kind, c.expected.lines[i].kind) << i;
            EXPECT_EQ(end.lines[i].text, c.expected.lines[i].text) << i;
        }
        // Only a load that succeeded is checked, and its check always reports.
        EXPECT_EQ(loader.verified, c.verifies ? std::vector<BOOL>{TRUE} : std::vector<BOOL>{});
    }
}

}  // namespace
