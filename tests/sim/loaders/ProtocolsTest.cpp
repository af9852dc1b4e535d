/*
 * Checks the rules that the MCU, FPGA and SVGA loaders have in common by running one set of tests
 * against each `Protocol` value. The protocol supplies the frames, the steps that open a download
 * and the expected ending, so the test bodies hardly mention a particular loader. `CProtocolTest`
 * sends good, short and damaged frames, while `CFaultTest` plants one simulator fault and walks
 * through a table of steps. The instantiations at the end give both suites their parameters, and
 * the `CProtocolTest` case in RevisionTest.cpp runs through the same one.
 */
#include <gtest/gtest.h>

#include "Protocols.h"

// Rules the three loaders share: framing by count, the final frame, and the packet faults.

TEST_P(CProtocolTest, ShortFrameIsCompletedByFillBytesAndRejected) {
    const Protocol& p = GetParam();
    for (unsigned missing : {1u, 3u}) {
        SCOPED_TRACE(missing);
        // Entering the mode again on each pass gives the second length a fresh download, so frame
        // 0 is once more the next one expected.
        unit.Enter(p.kind);
        p.begin(unit, loop);
        unit.TakeOutput();
        const Bytes frame = p.dataFrame(0);
        Send(Bytes(frame.begin(), frame.end() - missing));
        EXPECT_EQ(unit.TakeOutput(), "") << "a short frame waits for its missing bytes";
        // With 3 bytes missing, two fills must stay unanswered and the third completes the frame.
        // The limit is one higher so that a late answer shows up as a wrong count, not as no
        // answer.
        EXPECT_EQ(FillUntilAnswer(missing + 1), missing);
        EXPECT_EQ(answer, "N");
        Send(frame);
        EXPECT_EQ(unit.TakeOutput(), "A") << "the receive buffer is back at a frame boundary";
    }
}

TEST_P(CProtocolTest, FinalFrameAnsweredBThenUnitResets) {
    const Protocol& p = GetParam();
    Start(p);
    ASSERT_EQ(p.sendImage(unit), 0u);
    Send(p.finalFrame());
    EXPECT_EQ(unit.TakeOutput(), "B");
    EXPECT_EQ(Ends(p), std::vector<DWORD>{p.endSilentMs});
    // `Ends` looks at one of the two lists; the total of 1 proves that the other stayed empty.
    EXPECT_EQ(unit.resets.size() + unit.passthruEnds.size(), 1u);
    EXPECT_FALSE(unit.InMode());
}

TEST_P(CProtocolTest, FinalFFaultAnswersFAndLoadsNothing) {
    const Protocol& p = GetParam();
    const SimRevisions before = unit.revisions;
    // The fault is planted before `Start` so that it is waiting when the final frame arrives.
    unit.faults.packets.push_back({SimPacketFault::Kind::FinalF});
    Start(p);
    ASSERT_EQ(p.sendImage(unit), 0u);
    Send(p.finalFrame());
    EXPECT_EQ(unit.TakeOutput(), "F");
    EXPECT_EQ(unit.revisions.mcu, before.mcu);
    EXPECT_EQ(unit.revisions.svga, before.svga);
    // Slot 1 is the one the FPGA image names in its J3SLOT=1 header.
    EXPECT_EQ(unit.revisions.fpga[1], before.fpga[1]);
    if (p.endsPassthru) {
        // The host gives up on "F"; the main controller leaves passthru without loading anything.
        EXPECT_EQ(unit.passthruEnds, std::vector<DWORD>{p.endSilentMs});
        EXPECT_TRUE(unit.resets.empty());
    } else {
        // The boot loader stays and takes the final packet again once the fault is used up.
        EXPECT_TRUE(unit.resets.empty());
        Send(p.finalFrame());
        EXPECT_EQ(unit.TakeOutput(), "B");
    }
}

TEST_P(CProtocolTest, FrameWithBadChecksumRejectedAndBufferStaysInStep) {
    const Protocol& p = GetParam();
    Start(p);
    Bytes frame = p.dataFrame(0);
    // Only the checksum byte changes, so the address and data are still right and the sum is the
    // sole reason to reject.
    frame.back() ^= 0x01;
    // Counted after `Start`, so lines logged while entering the mode do not matter.
    const std::size_t logged = unit.log.size();
    Send(frame);
    EXPECT_EQ(unit.TakeOutput(), "N");
    Send(p.dataFrame(0));
    EXPECT_EQ(unit.TakeOutput(), "A");
    // One log line per frame judged, for the simulator's verbose output.
    ASSERT_EQ(unit.log.size(), logged + 2);
    EXPECT_NE(unit.log[logged].find("sum"), std::string::npos) << unit.log[logged];
    EXPECT_NE(unit.log[logged + 1].find("accepted"), std::string::npos) << unit.log[logged + 1];
}

// --- packet faults -------------------------------------------------------------------------

struct FaultStep {
    enum What { Data, Fill } what;
    // For Fill this is the number of fill bytes expected before the "N"; 0 stands for the
    // protocol's own `fillsForEmptyBuffer`.
    unsigned k = 0;      // data frame number
    std::string expect;  // for Data: the answer
};

struct FaultCase {
    const char* name;
    SimPacketFault fault;
    std::vector<FaultStep> steps;
    // Zero by default, so only the case that hangs up has to give it.
    int hangUps = 0;
};

class CFaultTest : public CLoaderTest, public ::testing::WithParamInterface<std::tuple<Protocol, FaultCase>> {};

TEST_P(CFaultTest, FaultDoesWhatItSays) {
    const auto& [p, c] = GetParam();
    unit.faults.packets.push_back(c.fault);
    Start(p);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const FaultStep& step = c.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        if (step.what == FaultStep::Data) {
            Send(p.dataFrame(step.k));
            EXPECT_EQ(unit.TakeOutput(), step.expect) << "frame " << step.k;
        } else {
            // Only "N" tells the host its next frame starts at a boundary; an empty buffer needs
            // a whole frame of fill bytes, the MCU boot loader answers a lone fill byte at once.
            const unsigned fills = step.k ? step.k : p.fillsForEmptyBuffer;
            // After DropByte one fill completes the frame. After LoseAck the frame was already
            // taken and the buffer is empty, so FPGA needs 2 + 528 + 1 = 531 fills and SVGA 4 +
            // 512 + 1 = 517.
            EXPECT_EQ(FillUntilAnswer(fills + 1), fills);
            EXPECT_EQ(answer, "N");
        }
    }
    EXPECT_EQ(unit.hangUps, c.hangUps);
}

using K = SimPacketFault::Kind;
// The numbers after the kind work as the steps show: 1 lets frame 0 through and strikes frame 1,
// the next is how many times it strikes, and the last is the byte position for the kinds that
// damage a byte.
const FaultCase kFaultCases[] = {
    {"RejectTwice",
     {K::Reject, 1, 2, 0},
     {{FaultStep::Data, 0, "A"},
      {FaultStep::Data, 1, "N"},
      {FaultStep::Data, 1, "N"},
      {FaultStep::Data, 1, "A"},
      {FaultStep::Data, 2, "A"}}},
    {"DropByte",
     {K::DropByte, 1, 1, 10},
     {{FaultStep::Data, 0, "A"}, {FaultStep::Data, 1, ""}, {FaultStep::Fill, 1, ""}, {FaultStep::Data, 1, "A"}}},
    {"CorruptByte",
     {K::CorruptByte, 1, 1, 10},
     {{FaultStep::Data, 0, "A"}, {FaultStep::Data, 1, "N"}, {FaultStep::Data, 1, "A"}}},
    {"CorruptFirstByte",
     {K::CorruptByte, 1, 1, 0},
     {{FaultStep::Data, 0, "A"}, {FaultStep::Data, 1, "N"}, {FaultStep::Data, 1, "A"}}},
    {"LoseAck",
     {K::LoseAck, 1, 1, 0},
     {{FaultStep::Data, 0, "A"},
      {FaultStep::Data, 1, ""},
      {FaultStep::Fill, 0, ""},
      {FaultStep::Data, 1, "A"},
      {FaultStep::Data, 2, "A"}}},
    {"HangUp", {K::HangUp, 1, 1, 0}, {{FaultStep::Data, 0, "A"}, {FaultStep::Data, 1, ""}}, 1},
};

INSTANTIATE_TEST_SUITE_P(Loaders, CProtocolTest, ::testing::Values(kMcu, kFpga, kSvga), ProtocolName);
// Three protocols times six faults give 18 tests.
INSTANTIATE_TEST_SUITE_P(Loaders, CFaultTest,
                         ::testing::Combine(::testing::Values(kMcu, kFpga, kSvga), ::testing::ValuesIn(kFaultCases)),
                         [](const auto& info) {
                             // Yields names such as Mcu_DropByte; the test framework accepts only
                             // letters, digits and underscores here, and the names must be unique.
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
