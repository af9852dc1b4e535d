#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/RevisionAnswer.h"
#include "engine/TraceText.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

TEST(RevisionAnswer, AcceptsOnlyTwoDigitsPointTwoDigitsSemicolon) {
    struct Case {
        const char* response;
        const char* prefix;
        bool ok;
        WORD value;
    } cases[] = {
        {"#RVM01.23;", "#RVM", true, 123},
        {"#RVS02.05;", "#RVS", true, 205},
        {"#RVF0301.01;", "#RVF03", true, 101},
        {"#RVM1.23;", "#RVM", false, 0},
        {"#RVM01.23", "#RVM", false, 0},
        {"#rvm01.23;", "#RVM", false, 0},
        {"#RVM0A.23;", "#RVM", false, 0},
        {"#RVM01,23;", "#RVM", false, 0},
        {"#RVF0401.01;", "#RVF03", false, 0},
        {"#RVM99.99;xyz", "#RVM", true, 9999},
        // Whole text lines in front of the answer are the unit's status lines; nothing else is.
        {"STAT OK TEMP 41C BRT 80%\r\n#RVM01.35;", "#RVM", true, 135},
        {"A\r\nB\n#RVS02.10;", "#RVS", true, 210},
        {"STAT #RVM01.35;", "#RVM", false, 0},
        {"#RVM01.35\r\n;", "#RVM", false, 0},
    };
    for (const Case& c : cases) {
        WORD value = 0;
        EXPECT_EQ(ParseRevisionAnswer(c.response, c.prefix, value), c.ok) << c.response;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.response;
        }
    }
}

TEST(TraceText, EscapesControlAndHighBytes) {
    EXPECT_EQ(EscapeForTrace("J3\r\n"), "J3\\x0D\\x0A");
    EXPECT_EQ(EscapeForTrace(std::string("\x7F\xFF~ ", 4)), "\\x7F\\xFF~ ");
    const std::uint8_t bytes[] = {0x00, 0xAB, 0x5F};
    EXPECT_EQ(HexBytes(bytes), "00AB5F");
}

// A unit on a scripted line: answers are chosen per command.
class ScriptedUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.model->m_port.SetLinkFactory(&links);
        f.model->Port.Set("scripted0");
        links.respond = [this](const std::string& cmd) { return Answer(cmd); };
    }
    void TearDown() override { f.model->m_port.Close(); }

    std::string Answer(const std::string& cmd) {
        ++sent[cmd];
        if (cmd == "=;") return identity;
        if (cmd == "#RVM;") return mcuAnswer;
        if (cmd == "#RVS;") return svgaAnswer;
        if (cmd.rfind("#RVF", 0) == 0) return cmd.substr(0, 6) + "01.0" + cmd.substr(5, 1) + ";";
        return {};
    }
    int Sent(const std::string& cmd) { return sent[cmd]; }

    CModelFixture f;
    CScriptedLinkFactory links;
    std::map<std::string, int> sent;
    std::string identity = "J3";
    std::string mcuAnswer = "#RVM01.35;";
    std::string svgaAnswer = "#RVS02.10;";
};

TEST_F(ScriptedUnitTest, RevisionWithOneDigitIsRefusedAndTenSilentSendsFail) {
    mcuAnswer = "#RVM1.23;";
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Contact().m_result.Code(), J3_E_NO_REVISION_RESPONSE);
    EXPECT_EQ(Sent("#RVM;"), 10);
    EXPECT_EQ(Sent("#RVS;"), 0);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARESTATUS{});
}

// The port's error box runs the loop while it is open, inside the serial event whose read
// failed; the answer that arrives meanwhile is read by a later event, dispatched once, and the
// failed read below it changes nothing when the box closes.
TEST_F(ScriptedUnitTest, SerialErrorBoxOpenWhileMoreDataArrivesLosesNothing) {
    links.respond = [this](const std::string& cmd) -> std::string {
        if (cmd == "#RVM;") {
            ++sent[cmd];
            links.current->failNextReads = 1;
            return "#RVM0";
        }
        return Answer(cmd);
    };
    f.boxes.openMs = 5000;
    f.boxes.whileOpen = [this] { links.current->Deliver("1.35;"); };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, LoadString(IDS_SERIAL_PORT_ERROR));
    EXPECT_EQ(f.boxes.shown[0].text.rfind("Could not read from scripted0: ", 0), 0u) << f.boxes.shown[0].text;
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(f.model->McuRevision.Get(), 135);
    EXPECT_EQ(Sent("#RVM;"), 1);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(f.model->FpgaRevisions.Get(4), 104);
}

TEST_F(ScriptedUnitTest, ResponseSplitOverSeveralEventsIsDispatchedOnce) {
    links.respond = [this](const std::string& cmd) -> std::string {
        if (cmd == "#RVM;") {
            ++sent[cmd];
            links.current->Deliver("#RVM0");
            links.current->Deliver("1.");
            return "35;";
        }
        return Answer(cmd);
    };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(f.model->McuRevision.Get(), 135);
    EXPECT_EQ(Sent("#RVM;"), 1);
}

TEST_F(ScriptedUnitTest, TwoResponsesInOneBurstDispatchTheFirstAtItsTerminator) {
    mcuAnswer = "#RVM01.35;#RVM02.00;";
    // The revision would read the same from the whole burst: the trace shows what was dispatched.
    std::vector<std::string> lines;
    f.Contact().m_traceSink = [&](const std::string& l) { lines.push_back(l); };
    f.model->Trace.Set(1);
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->McuRevision.Get(), 135);
    std::vector<std::string> dispatched;
    for (const std::string& l : lines)
        if (l.rfind("QueryRevisionState Response ", 0) == 0) dispatched.push_back(l.substr(0, l.rfind('"') + 1));
    EXPECT_EQ(dispatched, std::vector<std::string>{"QueryRevisionState Response \"#RVM01.35;\""});
    // The rest of the burst went with the next send's purge, so "#RVS;" was answered at once.
    EXPECT_EQ(Sent("#RVS;"), 1);
}

TEST_F(ScriptedUnitTest, TraceEscapesControlCharactersInResponses) {
    identity = "\r\nJ3";
    std::vector<std::string> lines;
    f.Contact().m_traceSink = [&](const std::string& l) { lines.push_back(l); };
    f.model->Trace.Set(1);
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    auto found = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("J3EstablishContactState Response \"\\x0D\\x0AJ3\" ", 0) == 0;
    });
    EXPECT_NE(found, lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "QueryRevisionState Send \"#RVM;\""), lines.end());
}

TEST_F(ScriptedUnitTest, WithoutTraceNoTraceLineIsFormedButStatusLinesAre) {
    std::vector<std::string> lines;
    f.Contact().m_traceSink = [&](const std::string& l) { lines.push_back(l); };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    for (const std::string& l : lines) EXPECT_EQ(l.find(" Send "), std::string::npos) << l;
    EXPECT_FALSE(f.frame.status.empty());
    // Status lines reach the machine's own output whatever Trace says.
    const std::string attempt = Format(IDS_ATTEMPTING_CONTACT, "J3", "scripted0", 38400u);
    EXPECT_NE(std::find(f.frame.status.begin(), f.frame.status.end(), attempt), f.frame.status.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), attempt), lines.end());
}

TEST_F(ScriptedUnitTest, CancelOnlyMarksARunningMachine) {
    EXPECT_FALSE(f.Contact().Cancel());  // a new machine is finished
    EXPECT_EQ(f.Contact().m_result, CResult::Ok());
    identity.clear();  // nobody answers: the machine keeps polling
    f.Contact().Connect();
    f.loop.RunFor(1000);
    f.Contact().m_result = CResult::Program(0xE2000045);
    EXPECT_TRUE(f.Contact().Cancel());
    EXPECT_EQ(f.Contact().m_result, CResult::Program(0xE2000045));  // an earlier failure stays
    f.Contact().m_result = CResult::Ok();
    EXPECT_TRUE(f.Contact().CancelWith(CResult::Signalled(15)));
    EXPECT_EQ(f.Contact().m_result, CResult::Signalled(15));
    const int polls = Sent("=;");
    ASSERT_TRUE(f.RunUntilIdle(10000));  // ends at its next send, without sending
    EXPECT_EQ(Sent("=;"), polls);
    EXPECT_FALSE(f.Contact().Cancel());
}

TEST_F(ScriptedUnitTest, TimerOfAnotherMachineIsIgnored) {
    identity.clear();
    f.Contact().Connect();
    f.loop.RunFor(50);
    const int polls = Sent("=;");
    BOOL handled = FALSE;
    f.Contact().OnTimer(WM_TIMER, 6, 0, handled);
    f.Contact().OnTimer(WM_TIMER, 18, 0, handled);
    EXPECT_EQ(Sent("=;"), polls);
    f.Contact().OnTimer(WM_TIMER, CContactStateMachine::kTimerId, 0, handled);
    EXPECT_EQ(Sent("=;"), polls + 1);
    f.Contact().ClosePort();
}

TEST_F(ScriptedUnitTest, FailedWriteEndsTheRunWithTheSystemCode) {
    f.Contact().Connect();
    ASSERT_NE(links.current, nullptr);
    links.current->failWrites = true;
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Contact().m_result.Code(), static_cast<DWORD>(EIO));
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARESTATUS{});
}

TEST_F(ScriptedUnitTest, RoutingGoesToTheContactMachineOnlyWhileItRuns) {
    identity.clear();
    f.Contact().Connect();
    f.loop.RunFor(1000);
    EXPECT_EQ(f.frame.pageTimers, 0);
    identity = "J3";
    ASSERT_TRUE(f.RunUntilIdle());
    // Finished: the next serial event goes to the page shown.
    links.current->Deliver("x");
    f.loop.RunFor(10);
    EXPECT_EQ(f.frame.pageSerialEvents, 1);
}

// A machine with only the speed search after a reset, to drive it alone.
class CSpeedProbe final : public CStateMachine<CSpeedProbe, IStateMachine> {
public:
    explicit CSpeedProbe(CModel& model)
        : CStateMachine(this, model, 6), m_determineSpeed(this, "DetermineSpeedState", &m_finalState) {}
    BOOL Run() { return Start(&m_determineSpeed); }
    CDetermineSpeedState<CSpeedProbe> m_determineSpeed;
};

TEST_F(ScriptedUnitTest, DetermineSpeedGivesUpAfterEightySendsAtTwentySpeeds) {
    ASSERT_TRUE(f.model->OpenPort("scripted0"));
    identity.clear();
    CSpeedProbe& probe = *f.model->AdoptTaskMachine(std::make_unique<CSpeedProbe>(*f.model));
    CRecordingWindow listener;
    f.model->MachineFinished.Subscribe(listener.GetHwnd());
    ASSERT_TRUE(probe.Run());
    EXPECT_FALSE(probe.Run());  // still running
    ASSERT_TRUE(f.loop.RunUntil([&] { return probe.IsFinished() != FALSE; }, 60000));
    EXPECT_EQ(probe.m_result.Code(), J3_E_NO_RESPONSE_AFTER_RESET);
    EXPECT_EQ(Sent("=;"), 80);
    const std::vector<DWORD>& speeds = links.current->speeds;
    ASSERT_EQ(speeds.size(), 19u);
    EXPECT_EQ(speeds[0], 19200u);
    EXPECT_EQ(speeds[3], 38400u);
    ASSERT_EQ(listener.Count(WM_MACHINE_FINISHED), 1u);
    EXPECT_EQ(listener.received.back().wParam, J3_E_NO_RESPONSE_AFTER_RESET);
    f.model->MachineFinished.Unsubscribe(listener.GetHwnd());
}

// The owner may release a task machine as soon as it hears MachineFinished, which comes from
// inside the dispatch of the machine's last response or time-out.
TEST_F(ScriptedUnitTest, OwnerMayReleaseTheMachineWhenItFinishes) {
    ASSERT_TRUE(f.model->OpenPort("scripted0"));
    CRecordingWindow owner;
    owner.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg == WM_MACHINE_FINISHED && f.model->m_pTaskMachine) f.model->m_pTaskMachine->Release();
    };
    f.model->MachineFinished.Subscribe(owner.GetHwnd());
    for (const char* answer : {"xx3", ""}) {  // ends on a response, then on its last time-out
        identity = answer;
        CSpeedProbe& probe = *f.model->AdoptTaskMachine(std::make_unique<CSpeedProbe>(*f.model));
        ASSERT_TRUE(probe.Run());
        ASSERT_TRUE(f.loop.RunUntil([&] { return f.model->m_pTaskMachine == nullptr; }, 60000)) << answer;
    }
    EXPECT_EQ(owner.Count(WM_MACHINE_FINISHED), 2u);
    f.model->MachineFinished.Unsubscribe(owner.GetHwnd());
}

TEST_F(ScriptedUnitTest, DetermineSpeedAcceptsAnyAnswerEndingInThree) {
    ASSERT_TRUE(f.model->OpenPort("scripted0"));
    identity = "xx3";
    CSpeedProbe& probe = *f.model->AdoptTaskMachine(std::make_unique<CSpeedProbe>(*f.model));
    ASSERT_TRUE(probe.Run());
    ASSERT_TRUE(f.loop.RunUntil([&] { return probe.IsFinished() != FALSE; }, 60000));
    EXPECT_EQ(probe.m_result.Code(), 0u);
    EXPECT_EQ(Sent("=;"), 1);
}

}  // namespace
