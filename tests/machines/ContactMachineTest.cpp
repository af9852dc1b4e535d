#include <gtest/gtest.h>

#include <algorithm>

#include "frontend/ContactOutcome.h"
#include "frontend/FrameTitle.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The contact machine against the simulated unit, in virtual time.
class SimUnitTest : public ::testing::Test {
protected:
    // The contact run's writes stay in the tap: the tests read them.
    void Start(SimDeviceOptions options = {}, SimRevisions revisions = {}) {
        sim.Attach(options, revisions);
        f.Contact().Connect();
        ASSERT_TRUE(f.RunUntilIdle());
    }
    void SetUp() override { f.model->MachineFinished.Subscribe(finished.GetHwnd()); }
    void TearDown() override { f.model->MachineFinished.Unsubscribe(finished.GetHwnd()); }

    CModelFixture f;
    CRecordingWindow finished;
    CSimUnitConnection sim{f};
    std::unique_ptr<CJ3Device>& device = sim.device;
    std::unique_ptr<CTappedLinkFactory>& tap = sim.tap;
};

class UnitSpeedTest : public SimUnitTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(UnitSpeedTest, UnitIsFoundAtItsSpeedAndItsRevisionsRead) {
    SimDeviceOptions options;
    options.startSpeed = GetParam();
    Start(options);
    CModel& m = *f.model;
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(m.Device.Get(), CModelBase::J3);
    EXPECT_EQ(m.FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(m.m_port.GetSpeed(), GetParam());
    EXPECT_EQ(m.McuRevision.Get(), 135);
    EXPECT_EQ(m.SvgaRevision.Get(), 210);
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(m.FpgaRevisions.Get(slot), 101 + slot) << slot;
        EXPECT_EQ(tap->Count(Format("#RVF%02u;", slot)), 1) << slot;
    }
    EXPECT_EQ(tap->CountPrefix("#RVF"), 5);
    EXPECT_EQ(tap->Count("TT0;"), 1);
    EXPECT_FALSE(device->ChatterOn());
    EXPECT_EQ(GetFirmwareStatusLine(m), Format(IDS_MCU_REVISION_STATUS, "J3", "01.35", GetParam()));
    EXPECT_TRUE(f.boxes.shown.empty());
    // The contact machine reports through the model's values: "Ready" must not replace its status line.
    EXPECT_EQ(finished.Count(WM_MACHINE_FINISHED), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllSpeeds, UnitSpeedTest, ::testing::Values(38400u, 19200u, 9600u, 4800u),
                         ::testing::PrintToStringParamName());

TEST_F(SimUnitTest, UnitInItsBootLoaderEndsTheRunAfterTheIdentity) {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    Start(options);
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(f.model->Device.Get(), CModelBase::J3);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);
    EXPECT_EQ(tap->CountPrefix("#RV"), 0);
    EXPECT_EQ(tap->Count("TT0;"), 0);
    EXPECT_EQ(GetFirmwareStatusLine(*f.model), Format(IDS_WAITING_FOR_FIRMWARE, "J3", 38400u));
}

// A unit that goes away while nothing runs is noticed at once: nobody would touch the port
// until the next command. The port closes, the status falls to unknown, the title and the
// status line say so, and no box interrupts whatever the user is doing.
TEST_F(SimUnitTest, UnitGoneWhileNothingRunsClosesThePortAndSaysSo) {
    Start();
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    const DWORD goneAt = GetTickCount();
    device->HangUp();
    ASSERT_TRUE(f.loop.RunUntil([&] { return f.model->PortOpen.Get() == 0; }, 60000));
    EXPECT_LT(GetTickCount() - goneAt, 1000u);
    EXPECT_FALSE(f.model->m_port.IsOpen());
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(f.model->McuRevision.Get(), 0);
    EXPECT_EQ(f.frame.shown.back(), "The unit or its cable was lost on sim0");
    EXPECT_EQ(FormatFrameTitle("J3 Utility", *f.model), "J3 Utility on sim0: went away");
    EXPECT_TRUE(f.boxes.shown.empty());
    // Test Communications again: the port opens afresh (here it cannot: the unit is gone) and
    // the title no longer claims the port went away.
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->GetPortGoneError(), 0u);
    EXPECT_EQ(FormatFrameTitle("J3 Utility", *f.model), "J3 Utility on sim0 closed");
}

// The contact machine polling a unit that went away ends with the error instead of polling on.
TEST_F(SimUnitTest, UnitGoneWhileTheContactRunsEndsTheRunWithTheError) {
    sim.Attach({}, {}, "silent-after=0");
    f.Contact().Connect();
    f.loop.RunUntil([] { return false; }, 30000);  // polling, by now every 5 s
    ASSERT_FALSE(f.Contact().IsFinished());
    const DWORD goneAt = GetTickCount();
    device->HangUp();
    ASSERT_TRUE(f.RunUntilIdle(60000));
    EXPECT_LT(GetTickCount() - goneAt, 1000u);
    EXPECT_EQ(f.Contact().m_result.Code(), static_cast<DWORD>(EIO));
    EXPECT_EQ(f.model->PortOpen.Get(), 0);
    // Said on the status line, besides the read error's own box and line.
    EXPECT_TRUE(Contains(f.frame.shown, "The unit or its cable was lost on sim0"));
}

// SVGA and FPGA queries need MCU firmware 01.10. Before each case a full unit was contacted,
// so the revisions it left must be forgotten when the port is reopened.
TEST_F(SimUnitTest, OldMcuFirmwareGetsNoSvgaOrFpgaQuery) {
    struct Case {
        WORD mcu;
        bool asked;
    } cases[] = {{109, false}, {110, true}};
    for (const Case& c : cases) {
        Start();
        ASSERT_EQ(f.model->SvgaRevision.Get(), 210);
        // The open port still uses this unit until the next run closes it.
        auto keptDevice = std::move(device);
        auto keptLinks = std::move(sim.links);
        auto keptTap = std::move(tap);
        SimRevisions revisions;
        revisions.mcu = c.mcu;
        Start({}, revisions);
        EXPECT_EQ(f.Contact().m_result.Code(), 0u) << c.mcu;
        EXPECT_EQ(f.model->McuRevision.Get(), c.mcu);
        EXPECT_EQ(tap->Count("#RVS;"), c.asked ? 1 : 0) << c.mcu;
        EXPECT_EQ(tap->CountPrefix("#RVF"), c.asked ? 5 : 0) << c.mcu;
        if (!c.asked) {
            EXPECT_EQ(f.model->SvgaRevision.Get(), 0);  // forgotten when the port was reopened
            for (WORD rev : f.model->FpgaRevisions.Values()) EXPECT_EQ(rev, 0);
        }
        f.model->ClosePort();
        tap.reset();  // each link factory goes before the unit it talks to
        sim.links.reset();
        device.reset();
    }
}

TEST_F(SimUnitTest, SilentSvgaLeavesEveryFpgaNotAvailableWithoutAsking) {
    SimRevisions revisions;
    revisions.svgaPresent = false;
    Start({}, revisions);
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(tap->Count("#RVS;"), 10);
    EXPECT_EQ(tap->CountPrefix("#RVF"), 0);
    EXPECT_EQ(f.model->SvgaRevision.Get(), REVISION_NOT_AVAILABLE);
    for (WORD rev : f.model->FpgaRevisions.Values()) EXPECT_EQ(rev, REVISION_NOT_AVAILABLE);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
}

TEST_F(SimUnitTest, AnotherDeviceCompletesTheRunAndRaisesTheWarning) {
    SimDeviceOptions options;
    options.identity = "MV3";
    Start(options);
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(f.model->Device.Get(), CModelBase::MV3);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text, LoadString(IDS_UNEXPECTED_DEVICE_TEXT));
    EXPECT_EQ(f.boxes.shown[0].caption, "Unexpected Device");
    EXPECT_EQ(f.boxes.shown[0].style, MB_ICONWARNING | MB_OK);
}

// The same machine on a scripted line, where the far end's silence or failures are exact.
class ScriptedContactTest : public ::testing::Test {
protected:
    // Sets the tap and the port name but opens nothing, so a test can choose openError or respond
    // before Connect.
    void SetUp() override {
        tap = std::make_unique<CTappedLinkFactory>(links);
        f.model->m_port.SetLinkFactory(tap.get());
        f.model->Port.Set("ttyTEST0");
    }
    void TearDown() override {
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }
    CModelFixture f;
    CScriptedLinkFactory links;
    std::unique_ptr<CTappedLinkFactory> tap;
};

TEST_F(ScriptedContactTest, WithNoUnitThePollingCyclesSpeedsAndSlowsDownUntilClosed) {
    f.Contact().Connect();
    const DWORD delays[] = {100, 150, 225, 337, 505, 757, 1135, 1702, 2553, 3829, 5000, 5000};
    // Every speed change adds the port's two 50 ms settling pauses.
    const DWORD kSpeedChange = 100;
    DWORD total = 0;
    for (DWORD d : delays) total += 16 * d + 4 * kSpeedChange;
    f.loop.RunFor(total - 1 - kSpeedChange);
    const auto& w = tap->writes;
    ASSERT_EQ(w.size(), 16u * 12);
    const DWORD speeds[] = {38400, 19200, 9600, 4800};
    for (size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(w[i].bytes, "=;");
        EXPECT_EQ(w[i].speed, speeds[(i / 4) % 4]) << i;
        if (i + 1 < w.size()) {
            const DWORD settle = (i + 1) % 4 == 0 ? kSpeedChange : 0;
            EXPECT_EQ(w[i + 1].tick - w[i].tick, delays[i / 16] + settle) << i;
        }
    }
    for (DWORD s : speeds)
        EXPECT_TRUE(Contains(f.frame.status, Format(IDS_ATTEMPTING_CONTACT, "J3", "ttyTEST0", s))) << s;
    EXPECT_FALSE(f.Contact().IsFinished());

    f.Contact().ClosePort();
    EXPECT_TRUE(f.Contact().IsFinished());
    const size_t polls = w.size();
    f.loop.RunFor(60000);
    EXPECT_EQ(w.size(), polls);
    EXPECT_FALSE(f.model->PortOpen.Get());
    EXPECT_EQ(GetFirmwareStatusLine(*f.model), LoadString(IDS_PORT_CLOSED));
}

// A run that ends without a send of its own must not leave the abandoned poll's timer
// ticking: it would reach the page shown for ever.
TEST_F(ScriptedContactTest, RestartThatEndsAtOnceLeavesNoTimerBehind) {
    struct Case {
        const char* what;
        bool closePort;  // else Connect() again on a port that no longer opens
    } cases[] = {{"ClosePort", true}, {"failed reopen", false}};
    for (const Case& c : cases) {
        // Lets the first Connect of a case open the port, whatever the case before left here.
        links.openError = 0;
        f.Contact().Connect();
        f.loop.RunFor(1000);
        // The machine must still be polling here; otherwise there would be no timer that could be
        // left behind.
        ASSERT_FALSE(f.Contact().IsFinished()) << c.what;
        if (c.closePort) {
            f.Contact().ClosePort();
        } else {
            links.openError = ENOENT;
            f.Contact().Connect();
        }
        ASSERT_TRUE(f.Contact().IsFinished()) << c.what;
        EXPECT_FALSE(f.loop.HasTimer(f.frame.GetHwnd(), CContactStateMachine::kTimerId)) << c.what;
        // Counting starts here, so timer messages that came during the polling above do not
        // matter.
        f.frame.pageTimers = 0;
        f.loop.RunFor(20000);
        EXPECT_EQ(f.frame.pageTimers, 0) << c.what;
    }
}

TEST_F(ScriptedContactTest, ChangingThePortWhilePollingRestartsOnTheNewPort) {
    f.Contact().Connect();
    f.loop.RunFor(1000);
    f.model->Port.Set("ttyTEST1");
    f.Contact().Connect();
    f.loop.RunFor(50);
    ASSERT_EQ(tap->opened, (std::vector<std::string>{"ttyTEST0", "ttyTEST1"}));
    EXPECT_EQ(f.model->m_port.GetPortName(), "ttyTEST1");
    EXPECT_EQ(f.frame.status.back(), Format(IDS_ATTEMPTING_CONTACT, "J3", "ttyTEST1", 38400u));
    EXPECT_TRUE(f.model->PortOpen.Get());
    f.Contact().ClosePort();
}

TEST_F(ScriptedContactTest, UnrecognisedIdentityEndsWithNoDeviceAndNoQuery) {
    // A device known from an earlier run, which reopening the port does not forget.
    links.respond = [](const std::string& cmd) { return cmd == "=;" ? std::string("j3") : std::string(); };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.model->Device.Get(), CModelBase::J3);
    links.respond = [](const std::string& cmd) { return cmd == "=;" ? std::string("XY3") : std::string(); };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->Device.Get(), CModelBase::NO_DEVICE);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(tap->CountPrefix("#RV"), 0);
    EXPECT_EQ(GetFirmwareStatusLine(*f.model), Format(IDS_NOT_RESPONDING, "J3"));
}

TEST_F(ScriptedContactTest, OpenFailuresAreToldApart) {
    struct Case {
        DWORD error;
        bool denied;
    } cases[] = {{EACCES, true}, {EBUSY, true}, {ENOENT, false}, {EIO, false}};
    for (const Case& c : cases) {
        links.openError = c.error;
        f.frame.status.clear();
        f.Contact().Connect();
        ASSERT_TRUE(f.Contact().IsFinished());
        EXPECT_EQ(f.Contact().m_result.Code(), c.error);
        EXPECT_FALSE(f.model->PortOpen.Get());
        ASSERT_FALSE(f.frame.status.empty());
        // A port that is not there is said so, where the user can act on it.
        const std::string expected = c.denied ? Format(IDS_PORT_ACCESS_DENIED, "ttyTEST0")
                                     : c.error == ENOENT
                                         ? std::string("ttyTEST0 is not there (unplugged?)")
                                         : Format(IDS_UNABLE_TO_OPEN_PORT, "ttyTEST0", c.error, GetErrorText(c.error));
        EXPECT_EQ(f.frame.status.back().rfind(expected, 0), 0u) << c.error << ": " << f.frame.status.back();
        const bool toldTheFix = f.frame.status.back().find("usermod -aG dialout") != std::string::npos;
        EXPECT_EQ(toldTheFix, c.error == EACCES) << f.frame.status.back();
    }
}

TEST_F(ScriptedContactTest, EmptyPortNameFailsWithoutTouchingThePort) {
    f.model->Port.Set({});
    f.Contact().Connect();
    ASSERT_TRUE(f.Contact().IsFinished());
    EXPECT_EQ(f.Contact().m_result.Code(), J3_E_PORT_NAME_MISSING);
    EXPECT_TRUE(tap->opened.empty());
}

TEST_F(ScriptedContactTest, VerboseLinesTellThePortOpenAndClose) {
    links.respond = [](const std::string& cmd) { return cmd == "=;" ? std::string("j3") : std::string(); };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    f.Contact().Connect();  // reopens: the open port is closed first
    ASSERT_TRUE(f.RunUntilIdle());
    // The first Connect has nothing to close, so the one "closed" line stands between the two
    // openings.
    const std::vector<std::string> expected = {
        Format(IDS_OPENING_PORT, "ttyTEST0"), Format(IDS_PORT_IS_OPEN, "ttyTEST0"),
        Format(IDS_PORT_CLOSED_VERBOSE, "ttyTEST0"), Format(IDS_OPENING_PORT, "ttyTEST0"),
        Format(IDS_PORT_IS_OPEN, "ttyTEST0")};
    EXPECT_EQ(f.frame.verbose, expected);
}

// A unit whose text terminal is on (as after a reset) may put its status line in front of
// any answer; the revisions behind it count, the first time they are asked.
TEST_F(ScriptedContactTest, RevisionAnswersBehindAStatusLineAreTaken) {
    const std::string line = "STAT OK TEMP 41C BRT 80%\r\n";
    links.respond = [&](const std::string& cmd) -> std::string {
        if (cmd == "=;") return "J3";
        if (cmd == "#RVM;") return line + "#RVM01.35;";
        if (cmd == "#RVS;") return line + line + "#RVS02.10;";
        if (cmd.starts_with("#RVF")) return "STAT\n" + cmd.substr(0, 6) + "01.0" + cmd.substr(5, 1) + ";";
        return {};
    };
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.Contact().m_result.Code(), 0u);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(f.model->McuRevision.Get(), 135);
    EXPECT_EQ(f.model->SvgaRevision.Get(), 210);
    for (unsigned slot = 0; slot < 5; ++slot) EXPECT_EQ(f.model->FpgaRevisions.Get(slot), 100 + slot) << slot;
    EXPECT_EQ(tap->Count("#RVM;"), 1);
    EXPECT_EQ(tap->Count("#RVS;"), 1);
    EXPECT_EQ(tap->CountPrefix("#RVF"), 5);
}

TEST_F(ScriptedContactTest, QueryRevisionsOnlyWhenFinished) {
    links.respond = [](const std::string& cmd) -> std::string {
        if (cmd == "=;") return "J3";
        // 01.09 is below 01.10, so the SVGA and FPGA queries drop out and "#RVM;" is the whole
        // revision part of the run.
        if (cmd == "#RVM;") return "#RVM01.09;";
        return {};
    };
    f.Contact().Connect();
    // Refused, because the run begun by Connect is still going.
    EXPECT_FALSE(f.Contact().QueryRevisions());
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(f.Contact().QueryRevisions());
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(tap->Count("#RVM;"), 2);
    // QueryRevisions asks for the revision a second time without repeating the identity poll.
    EXPECT_EQ(tap->Count("=;"), 1);
}

}  // namespace
