/*
 * Tests fault plans in two stages: first how their text form is parsed into a SimFaultPlan, then
 * what a plan does to a simulated device. In the second stage a plan is passed to Start, Ask sends
 * commands and returns what was heard, and m_loop.RunFor lets time pass for effects that come
 * later. Faults that count commands are checked on both sides of their limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "SimFixture.h"
#include "sim/FaultPlan.h"

namespace {

TEST(FaultPlanParse, ReadsEveryFaultOfTheTextForm) {
    SimFaultPlan plan;
    std::string error;
    // Blanks after the commas are accepted.
    ASSERT_TRUE(plan.Parse("silent-after=5, garble=0.25@7, reset-speed=9600", error)) << error;
    ASSERT_TRUE(plan.Parse("hang-up-after=12,boot-loader", error)) << error;  // adds to what is there
    // These faults are tied to a packet and go into the packets list. In reject=3x2 the packet is
    // 3 and the count 2; in drop-byte=4.17 the packet is 4 and the byte index 17. A count left out
    // is 1, and final-f, which names no packet, gets packet 0.
    ASSERT_TRUE(plan.Parse("reject=3x2,drop-byte=4.17,corrupt-byte=5.0,lose-ack=6,final-f,hang-up-at=9", error))
        << error;
    EXPECT_EQ(plan.silentAfter, 5u);
    EXPECT_DOUBLE_EQ(plan.garbleFraction, 0.25);
    EXPECT_EQ(plan.garbleSeed, 7u);
    EXPECT_EQ(plan.resetSpeed, 9600u);
    EXPECT_EQ(plan.hangUpAfter, 12u);
    EXPECT_TRUE(plan.startInBootLoader);
    using K = SimPacketFault::Kind;
    // The loop below runs over plan.packets, so a longer list would read past the end of expected.
    // Entries keep the order of the text.
    ASSERT_EQ(plan.packets.size(), 6u);
    struct Expected {
        K kind;
        unsigned packet, count, byteIndex;
    };
    const Expected expected[] = {{K::Reject, 3, 2, 0},  {K::DropByte, 4, 1, 17}, {K::CorruptByte, 5, 1, 0},
                                 {K::LoseAck, 6, 1, 0}, {K::FinalF, 0, 1, 0},    {K::HangUp, 9, 1, 0}};
    for (size_t i = 0; i < plan.packets.size(); ++i) {
        EXPECT_EQ(plan.packets[i].kind, expected[i].kind) << i;
        EXPECT_EQ(plan.packets[i].packet, expected[i].packet) << i;
        EXPECT_EQ(plan.packets[i].count, expected[i].count) << i;
        EXPECT_EQ(plan.packets[i].byteIndex, expected[i].byteIndex) << i;
    }
}

TEST(FaultPlanParse, RefusesWhatItCannotCarryOutAndKeepsThePlan) {
    // Covers empty text, unknown names, missing, negative or non-numeric values, a fraction above
    // 1, a refused speed, a count of zero, a missing byte index, and values given to faults that
    // take none.
    const char* bad[] = {"",           "silence=3",         "silent-after=",       "silent-after=-1", "garble=1.5",
                         "garble=x",   "reset-speed=57600", "reject=3x0",          "drop-byte=4",     "final-f=2",
                         "lose-ack=a", "boot-loader=1",     "silent-after=2,bogus"};
    for (const char* text : bad) {
        SimFaultPlan plan;
        std::string error;
        EXPECT_FALSE(plan.Parse(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        // Matters most for "silent-after=2,bogus": the first part is valid by itself, yet must not
        // be stored when a later part fails.
        EXPECT_FALSE(plan.silentAfter.has_value()) << text << ": a refused text changes nothing";
    }
}

class FaultTest : public CSimFixture {
protected:
    SimFaultPlan Plan(const std::string& text) {
        SimFaultPlan plan;
        std::string error;
        // A text that fails to parse marks the test as failed but still returns a plan; ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(plan.Parse(text, error)) << error;
        return plan;
    }
};

TEST_F(FaultTest, SilentAfterAnsweringSoManyCommands) {
    // Commands are counted whether or not they are answered, so TT1; uses up one of the three and
    // the fourth command is the first to meet silence.
    Start({}, {}, Plan("silent-after=3"));
    EXPECT_EQ(Ask("TT1;"), "");             // 1: no answer expected anyway
    EXPECT_EQ(Ask("=;"), "J3");             // 2
    EXPECT_EQ(Ask("#RVM;"), "#RVM01.35;");  // 3
    EXPECT_EQ(Ask("=;"), "");
    m_loop.RunFor(3000);
    EXPECT_EQ(Heard(), "") << "and no chatter either";
}

TEST_F(FaultTest, GarbleFractionSpoilsAboutThatShareDeterministically) {
    // Starts the device anew for each plan and sends the same commands, so that two runs differ
    // only by their garbling.
    auto run = [&](const std::string& plan) {
        Start({}, {}, Plan(plan));
        Ask("TT0;");
        return Ask("#ER000040C0;#ER00404080;#ER00804040;#ER00C04000;");
    };
    const std::string clean = run("garble=0");
    const std::string spoiled = run("garble=0.1@42");
    ASSERT_EQ(clean.size(), 4u * 140u);
    // Garbling replaces bytes without adding or losing them, which makes the comparison by
    // position below meaningful.
    ASSERT_EQ(spoiled.size(), clean.size());
    int differ = 0;
    for (size_t i = 0; i < clean.size(); ++i) differ += clean[i] != spoiled[i];
    // A tenth of 560 bytes is about 56; the bounds leave room for the spread of a random choice.
    EXPECT_GT(differ, 25);
    EXPECT_LT(differ, 90);
    EXPECT_EQ(run("garble=0.1@42"), spoiled) << "the same seed spoils the same bytes";
    EXPECT_NE(run("garble=0.1@43"), spoiled);
}

TEST_F(FaultTest, ResetComesBackAtTheSpeedOfThePlan) {
    Start({}, {}, Plan("reset-speed=9600"));
    Ask("#RST;");
    // Gives the unit time to restart before its speed is read.
    m_loop.RunFor(3100);
    EXPECT_EQ(m_device->Speed(), 9600u);
    Ask("TT0;", 9600);
    EXPECT_EQ(Ask("=;", 9600), "J3");
    // Something may still be heard at the wrong speed, so this only rules out a readable identity
    // instead of demanding an empty answer.
    EXPECT_EQ(Ask("=;", 38400).find("J3"), std::string::npos);
}

TEST_F(FaultTest, ResetKeepsTheSpeedSetByTheHostWithoutAPlan) {
    Start();
    Ask("BR1;");
    // Lets the change to 9600 take effect before the reset is sent at that speed.
    m_loop.RunFor(50);
    Ask("#RST;", 9600);
    m_loop.RunFor(3100);
    Ask("TT0;", 9600);
    EXPECT_EQ(Ask("=;", 9600), "J3");
}

TEST_F(FaultTest, HangUpAfterSoManyCommands) {
    bool hungUp = false;
    Start({}, {}, Plan("hang-up-after=2"));
    m_device->SetHangUpHandler([&] { hungUp = true; });
    // The two commands in one string count separately. The second is still answered, and the line
    // drops only when a third arrives.
    EXPECT_EQ(Ask("TT0;=;"), "J3");
    EXPECT_FALSE(hungUp);
    EXPECT_EQ(Ask("=;"), "");
    EXPECT_TRUE(hungUp);
    EXPECT_TRUE(m_device->IsHungUp());
    m_loop.RunFor(5000);
    EXPECT_EQ(Heard(), "");
}

TEST_F(FaultTest, PowerUpInTheBootLoaderWhenTold) {
    for (bool byOption : {true, false}) {
        SimDeviceOptions options;
        // Differs from the boot loader's speed on purpose, so the check of 38400 below shows that
        // this option does not carry over.
        options.startSpeed = 9600;
        options.startInBootLoader = byOption;
        Start(options, {}, byOption ? SimFaultPlan{} : Plan("boot-loader"));
        EXPECT_EQ(m_device->State(), SimUnitState::McuBootLoader) << byOption;
        EXPECT_EQ(m_device->Speed(), 38400u) << "the boot loader talks at 38400 whatever the firmware's speed";
        // The lower-case answer tells the boot loader from the firmware, which replies J3 to the
        // same question.
        EXPECT_EQ(Ask("=;"), "j3");
    }
}

// Another device's boot loader, for the unexpected-device path of a load.
TEST_F(FaultTest, BootLoaderAnswersTheIdentityItIsGiven) {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    options.bootIdentity = "jv3";
    Start(options);
    EXPECT_EQ(Ask("=;"), "jv3");
}

TEST_F(FaultTest, SilentAfterCountsTheAnswersOfALoader) {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    // The count works in the boot loader as it does in the firmware: two questions are answered
    // and the third is not.
    Start(options, {}, Plan("silent-after=2"));
    EXPECT_EQ(Ask("=;"), "j3");
    EXPECT_EQ(Ask("=;"), "j3");
    EXPECT_EQ(Ask("=;"), "");
}

}  // namespace
