/*
 * Runs a firmware send against a simulated unit and checks which loads happen, in what order, at
 * which port speed and with what messages. Folder() fills the file list, Send() gives the host a
 * pointer to the sender and starts it, and the sender calls back into RunLoader for the items it
 * loads. The host puts its callbacks into one event list, so order can be compared across loads,
 * log lines and status texts. Loads are scripted by name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/FirmwareFiles.h"
#include "frontend/FirmwareSender.h"
#include "support/ModelFixture.h"
#include "support/SimUnitConnection.h"

namespace {

// One file for each of the seven items. The digits in a name are its revision: 0211 is compared as
// 211 and 0104 as 104, which the test of the Newer mode relies on.
const char* const kAllFiles =
    "j3m0136.hex j3s0211.hex j3f0_0102.bin j3f1_0103.bin j3f2_0104.bin j3f3_0105.bin j3f4_0106.bin";

// The text is both the event and the key into results, effects, filesGiven and speedsAtLoad. The
// slot counts only for FPGA loads, and a kind that is neither MCU nor SVGA is named as FPGA.
std::string LoadName(int kind, int slot) {
    if (kind == CModel::LOADER_MCU) return "load MCU";
    if (kind == CModel::LOADER_SVGA) return "load SVGA";
    return "load FPGA " + std::to_string(slot);
}

// Plays the Firmware page around a send: records what the send asks of it, in order, and runs
// each load as a script says (result, time taken, what the load leaves in the model).
class CRecordingHost final : public IFirmwareSendHost {
public:
    explicit CRecordingHost(CModel& model) : m_model(model) {}

    bool RunLoader(int kind, int slot) override {
        const std::string name = LoadName(kind, slot);
        events.push_back(name);
        // Starts true and is only ever cleared, so one load outside a send leaves it false; a host
        // without a sender clears it too.
        sendingDuringLoad = sendingDuringLoad && sender != nullptr && sender->IsSending();
        if (kind == CModel::LOADER_MCU) filesGiven[name] = m_model.McuFirmwareFile.m_value.path;
        if (kind == CModel::LOADER_SVGA) filesGiven[name] = m_model.SvgaFirmwareFile.m_value.path;
        if (kind == CModel::LOADER_FPGA)
            filesGiven[name] = m_model.FpgaFirmwareFiles.m_values[static_cast<size_t>(slot)].path;
        // Path and speed are read before the effect below, which may change the model and the
        // port, so they show what the sender had set up for this load.
        speedsAtLoad[name] = m_model.m_port.GetSpeed();
        // This wait is what the elapsed time measures: seven loads of 10000 ms give 70 seconds.
        Sleep(loadMs);
        // The effect runs before the result is returned, so the sender finds the changed model
        // when it decides on the next item.
        if (auto effect = effects.find(name); effect != effects.end()) effect->second();
        auto result = results.find(name);
        return result == results.end() || result->second;
    }
    void ShowError(const std::string& text) override { events.push_back("error " + text); }
    void LogActivity(const std::string& line, bool timeStamped) override {
        events.push_back((timeStamped ? "log@ " : "log ") + line);
    }
    void DisplayStatus(const std::string& text) override { events.push_back("status " + text); }
    void DisplayVerboseStatus(const std::string& text) override { events.push_back("verbose " + text); }
    void SendEnded() override { events.push_back("ended"); }

    std::vector<std::string> events;
    std::map<std::string, bool> results;
    std::map<std::string, std::function<void()>> effects;
    // Keyed by load name, so a later send overwrites the entries of an earlier one. Reading a load
    // that did not run yields an empty path, which fails the comparison.
    std::map<std::string, std::string> filesGiven;
    std::map<std::string, DWORD> speedsAtLoad;
    DWORD loadMs = 10000;
    // Set by the fixture's Send(), because the host is built before the sender that takes it.
    const CFirmwareSender* sender = nullptr;
    bool sendingDuringLoad = true;

private:
    CModel& m_model;
};

class FirmwareSenderTest : public ::testing::Test {
protected:
    // Replaces the list instead of adding to it. Names are split at white space and put under /fw,
    // the folder that the send's verbose line repeats.
    void Folder(const std::string& names) {
        files.Clear();
        std::istringstream in(names);
        for (std::string name; in >> name;) files.Consider("/fw/" + name);
        f.model->FirmwareFolder.m_value = "/fw";
    }
    SendOutcome Send(SendMode mode) {
        host.sender = &sender;
        return sender.Send(mode);
    }
    SimDeviceOptions At(DWORD speed) {
        SimDeviceOptions o;
        o.startSpeed = speed;
        return o;
    }

    // The order of these members matters: the later ones are built from those above, and
    // destruction runs in reverse, so the sender goes before the files and host it was given.
    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFilesJ3 files{f.model.get()};
    CRecordingHost host{*f.model};
    CFirmwareSender sender{*f.model, files, host};
};

TEST_F(FirmwareSenderTest, SendAllLoadsInOrderAtTheLoaderSpeedAndRestoresTheUnitsSpeed) {
    unit.Connect(At(9600));
    ASSERT_EQ(f.model->FirmwareStatus.m_value, CModelBase::FIRMWARE_RUNNING);
    ASSERT_EQ(f.model->m_port.GetSpeed(), 9600u);
    Folder(kAllFiles);

    const SendOutcome outcome = Send(SendMode::All);
    // The MCU load comes before the change to 38400, and the old speed is back before the send
    // reports its end.
    const std::vector<std::string> expected = {
        "verbose Sending firmware from /fw",
        "load MCU",
        "log@ Change RS-232 speed to 38400 bit/s",
        "load SVGA",
        "load FPGA 0",
        "load FPGA 1",
        "load FPGA 2",
        "load FPGA 3",
        "load FPGA 4",
        "log@ Change RS-232 speed to 9600 bit/s",
        "ended",
        "status Elapsed time: 70 seconds",
        "status Ready",
    };
    EXPECT_EQ(host.events, expected);
    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(outcome.sent.size(), 7u);
    EXPECT_EQ(outcome.elapsedSeconds, 70u);
    EXPECT_TRUE(host.sendingDuringLoad);
    EXPECT_FALSE(sender.IsSending());

    // Each load got its own file, and the SVGA and FPGA loads ran at 38400 bit/s.
    EXPECT_EQ(host.filesGiven["load MCU"], "/fw/j3m0136.hex");
    EXPECT_EQ(host.filesGiven["load SVGA"], "/fw/j3s0211.hex");
    EXPECT_EQ(host.filesGiven["load FPGA 3"], "/fw/j3f3_0105.bin");
    EXPECT_EQ(host.speedsAtLoad["load MCU"], 9600u);
    EXPECT_EQ(host.speedsAtLoad["load SVGA"], 38400u);
    EXPECT_EQ(host.speedsAtLoad["load FPGA 4"], 38400u);
    // The running unit was told each change before the port followed it.
    EXPECT_EQ(unit.tap->Count("BR3;"), 1);
    // BR3; selects 38400 bit/s and BR1; goes back to 9600. One of each means the speed is not
    // switched again between the SVGA and FPGA loads.
    EXPECT_EQ(unit.tap->Count("BR1;"), 1);
    EXPECT_EQ(unit.tap->writes.front().bytes, "BR3;");
    EXPECT_EQ(unit.tap->writes.front().speed, 9600u);
    EXPECT_EQ(f.model->m_port.GetSpeed(), 9600u);
    // A unit that runs its firmware is not contacted again.
    EXPECT_TRUE(f.Contact().IsFinished());
}

TEST_F(FirmwareSenderTest, ElapsedTimeRoundsToTheNearestSecond) {
    unit.Connect();
    Folder("j3m0136.hex");
    // Each pair is one MCU load's duration and the expected seconds. Half a second rounds up: 1500
    // ms gives 2, while 1499 gives 1 and 499 gives 0.
    for (const auto& [ms, seconds] : std::vector<std::pair<DWORD, DWORD>>{{1499, 1}, {1500, 2}, {0, 0}, {499, 0}}) {
        host.events.clear();
        host.loadMs = ms;
        EXPECT_EQ(Send(SendMode::All).elapsedSeconds, seconds) << ms;
        EXPECT_EQ(host.events.end()[-2], "status Elapsed time: " + std::to_string(seconds) + " seconds");
    }
}

TEST_F(FirmwareSenderTest, StopRules) {
    // A case lists the loads that fail, the loads expected to run and the number of error events.
    // An MCU failure stops nothing, while an SVGA or FPGA failure ends the send after one error.
    const struct {
        const char* name;
        std::vector<std::string> failing;
        std::vector<std::string> loads;  // in order
        int errors;
    } cases[] = {
        // A failed MCU load is reported by its dialog alone; the rest goes on.
        {"MCU fails",
         {"load MCU"},
         {"load MCU", "load SVGA", "load FPGA 0", "load FPGA 1", "load FPGA 2", "load FPGA 3", "load FPGA 4"},
         0},
        {"SVGA fails", {"load SVGA"}, {"load MCU", "load SVGA"}, 1},
        {"FPGA 1 fails", {"load FPGA 1"}, {"load MCU", "load SVGA", "load FPGA 0", "load FPGA 1"}, 1},
        {"FPGA 4 fails",
         {"load FPGA 4"},
         {"load MCU", "load SVGA", "load FPGA 0", "load FPGA 1", "load FPGA 2", "load FPGA 3", "load FPGA 4"},
         1},
    };
    unit.Connect(At(19200));
    Folder(kAllFiles);
    for (const auto& c : cases) {
        host.events.clear();
        // The host outlives the cases, so a failure scripted for the previous case would otherwise
        // happen here too.
        host.results.clear();
        for (const std::string& l : c.failing) host.results[l] = false;
        const SendOutcome outcome = Send(SendMode::All);
        std::vector<std::string> loads;
        int errors = 0;
        for (const std::string& e : host.events) {
            if (e.rfind("load ", 0) == 0) loads.push_back(e);
            if (e.rfind("error ", 0) == 0) {
                ++errors;
                EXPECT_EQ(e, "error J3 is not responding") << c.name;
                // The error follows the failed load at once.
                EXPECT_EQ(loads.back(), c.failing.back()) << c.name;
            }
        }
        EXPECT_EQ(loads, c.loads) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
        // This holds for the MCU case as well, although all later loads ran and no error event
        // came.
        EXPECT_FALSE(outcome.Succeeded()) << c.name;
        // Whatever failed, the speed goes back.
        EXPECT_EQ(host.events[host.events.size() - 4], "log@ Change RS-232 speed to 19200 bit/s") << c.name;
        EXPECT_EQ(f.model->m_port.GetSpeed(), 19200u) << c.name;
    }
}

TEST_F(FirmwareSenderTest, NewerSendDecidesLaterItemsOnWhatTheMcuLoadReadBack) {
    // The unit waits in its boot loader with nothing known; the MCU load brings its firmware
    // up at 19200 bit/s and reads the revisions, after which the SVGA and FPGA 2 are newer.
    SimDeviceOptions options;
    options.startInBootLoader = true;
    unit.Connect(options);
    ASSERT_EQ(f.model->FirmwareStatus.m_value, CModelBase::FIRMWARE_BOOT_LOADER);
    ASSERT_EQ(f.model->McuRevision.m_value, 0u);
    Folder(kAllFiles);
    CModel& m = *f.model;
    // With the revisions set here, 211 beats 210 for the SVGA and 104 beats 103 for FPGA 2; the
    // other FPGA files equal what the unit has and are skipped. A decision made before the MCU
    // load could not know this.
    host.effects["load MCU"] = [&] {
        m.SetPortSpeed(19200);
        m.FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
        m.McuRevision.m_value = 136;
        m.SvgaRevision.m_value = 210;
        m.FpgaRevisions.m_values = {102, 103, 103, 105, 106};
    };

    Send(SendMode::Newer);
    const std::vector<std::string> expected = {
        "verbose Sending firmware from /fw",
        "load MCU",
        "log@ Change RS-232 speed to 38400 bit/s",
        "load SVGA",
        "load FPGA 2",
        // The speed the freed unit runs at, not the boot loader's 38400, is the one restored.
        "log@ Change RS-232 speed to 19200 bit/s",
        "ended",
        "status Elapsed time: 30 seconds",
        "status Ready",
    };
    EXPECT_EQ(host.events, expected);
}

TEST_F(FirmwareSenderTest, ContactIsMadeAgainUnlessTheUnitRunsItsFirmware) {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    unit.Connect(options);
    Folder("j3m0136.hex");
    // No effect is scripted, so the failed load leaves the model's status at boot loader.
    host.results["load MCU"] = false;
    Send(SendMode::Newer);
    // Still in the boot loader after the failed load: the contact machine runs again.
    EXPECT_FALSE(f.Contact().IsFinished());
    EXPECT_TRUE(f.RunUntilIdle());
    EXPECT_GT(unit.tap->Count("=;"), 0);
}

TEST_F(FirmwareSenderTest, MissingMcuFileSendsNothing) {
    unit.Connect();
    Folder("j3s0211.hex j3f0_0102.bin");
    const SendOutcome outcome = Send(SendMode::All);
    // The check for the MCU file comes first: neither the folder line nor a speed change appears,
    // yet the send still finishes with its usual closing events.
    const std::vector<std::string> expected = {
        "error A required firmware file is missing",
        "ended",
        "status Elapsed time: 0 seconds",
        "status Ready",
    };
    EXPECT_EQ(host.events, expected);
    EXPECT_TRUE(outcome.missingFiles);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_TRUE(unit.tap->writes.empty());
}

TEST_F(FirmwareSenderTest, UnexpectedDeviceGetsNothingAndIsNamedInTheLog) {
    SimDeviceOptions options;
    options.identity = "MV3";
    unit.Connect(options);
    ASSERT_EQ(f.model->Device.m_value, CModelBase::MV3);
    Folder(kAllFiles);
    Send(SendMode::All);
    ASSERT_FALSE(host.events.empty());
    // The device appears as a number, on a line without a time stamp.
    EXPECT_EQ(host.events.front(), "log Unexpected device 2\n");
    for (const std::string& e : host.events) EXPECT_NE(e.rfind("load ", 0), 0u) << e;
}

}  // namespace
