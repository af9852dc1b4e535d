#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files/FirmwareFiles.h"
#include "frontend/FirmwareSender.h"
#include "frontend/ServiceJob.h"
#include "support/FirmwareFolderFixture.h"
#include "support/MemoryHistory.h"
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

    LoaderRunResult RunLoader(int kind, int slot) override {
        const std::string name = LoadName(kind, slot);
        events.push_back(name);
        sendingDuringLoad = sendingDuringLoad && sender != nullptr && sender->IsSending();
        if (kind == CModel::LOADER_MCU) filesGiven[name] = m_model.McuFirmwareFile.Get().path;
        if (kind == CModel::LOADER_SVGA) filesGiven[name] = m_model.SvgaFirmwareFile.Get().path;
        if (kind == CModel::LOADER_FPGA)
            filesGiven[name] = m_model.FpgaFirmwareFiles.Get(static_cast<size_t>(slot)).path;
        speedsAtLoad[name] = m_model.m_port.GetSpeed();
        Sleep(loadMs);
        if (auto effect = effects.find(name); effect != effects.end()) effect->second();
        LoaderRunResult run;
        auto result = results.find(name);
        const bool ok = result == results.end() || result->second;
        run.end = ok ? 1 : 2;
        run.result = ok ? CResult::Ok() : CResult::FromOperation(failCode);
        run.dataSent = !ok && failedWithData;
        return run;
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
    std::map<std::string, std::string> filesGiven;
    std::map<std::string, DWORD> speedsAtLoad;
    DWORD loadMs = 10000;
    DWORD failCode = 0xE2000045;  // "No response after reset"
    bool failedWithData = true;
    const CFirmwareSender* sender = nullptr;
    bool sendingDuringLoad = true;

private:
    CModel& m_model;
};

class FirmwareSenderTest : public ::testing::Test {
protected:
    // Real files the loaders would take, named as given ("j3m0136.hex" carries 01.36).
    void Folder(const std::string& names) {
        files.Clear();
        std::istringstream in(names);
        for (std::string name; in >> name;) {
            const std::string digits = name.substr(name.rfind("j3f", 0) == 0 ? 5 : 3, 4);
            const std::string revision = digits.substr(0, 2) + "." + digits.substr(2, 2);
            if (name.rfind("j3m", 0) == 0) files.Consider(fw.Mcu(name, revision));
            if (name.rfind("j3s", 0) == 0) files.Consider(fw.Svga(name, revision));
            if (name.rfind("j3f", 0) == 0) files.Consider(fw.Fpga(name, name[3] - '0', revision));
        }
        f.model->FirmwareFolder.Set(fw.Path());
    }
    std::string Fw(const std::string& name) const { return fw / name; }
    // Spoils the checksum of one line of a HEX file, as a bad copy would.
    static void SpoilLineChecksum(const std::string& path, int lineNumber) {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        in.close();
        std::string& line = lines.at(static_cast<size_t>(lineNumber - 1));
        line.back() = line.back() == '0' ? '1' : '0';
        std::ofstream out(path, std::ios::trunc);
        for (const std::string& l : lines) out << l << "\n";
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

    CModelFixture f;
    CSimUnitConnection unit{f};
    CFirmwareFolderFixture fw;
    CFirmwareFilesJ3 files{f.model.get()};
    CRecordingHost host{*f.model};
    CFirmwareSender sender{*f.model, files, host};
};

TEST_F(FirmwareSenderTest, SendAllLoadsInOrderAtTheLoaderSpeedAndRestoresTheUnitsSpeed) {
    unit.Connect(At(9600));
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    ASSERT_EQ(f.model->m_port.GetSpeed(), 9600u);
    Folder(kAllFiles);

    const SendOutcome outcome = Send(SendMode::All);
    const std::vector<std::string> expected = {
        "verbose Sending firmware from " + fw.Path(),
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
        "status Sent to the J3: MCU, SVGA, FPGA 0, FPGA 1, FPGA 2, FPGA 3, FPGA 4",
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
    EXPECT_EQ(host.filesGiven["load MCU"], Fw("j3m0136.hex"));
    EXPECT_EQ(host.filesGiven["load SVGA"], Fw("j3s0211.hex"));
    EXPECT_EQ(host.filesGiven["load FPGA 3"], Fw("j3f3_0105.bin"));
    EXPECT_EQ(host.speedsAtLoad["load MCU"], 9600u);
    EXPECT_EQ(host.speedsAtLoad["load SVGA"], 38400u);
    EXPECT_EQ(host.speedsAtLoad["load FPGA 4"], 38400u);
    // The running unit was told each change before the port followed it.
    EXPECT_EQ(unit.tap->Count("BR3;"), 1);
    EXPECT_EQ(unit.tap->Count("BR1;"), 1);
    EXPECT_EQ(unit.tap->writes.front().bytes, "BR3;");
    EXPECT_EQ(unit.tap->writes.front().speed, 9600u);
    EXPECT_EQ(f.model->m_port.GetSpeed(), 9600u);
    // A unit that runs its firmware is not contacted again.
    EXPECT_TRUE(f.Contact().IsFinished());
    EXPECT_FALSE(outcome.contactStarted);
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

// The first failed load ends the chain, the MCU's too (a unit left in its boot loader took the
// SVGA and every FPGA slot again); the end names what was sent, what failed, what was not sent
// and what the unit is left with, once, in one box, and the status line never says "Ready".
TEST_F(FirmwareSenderTest, FailedMcuLoadStopsTheChainAndTheEndSaysWhatWasAndWasNotSent) {
    const struct {
        const char* failing;
        std::vector<std::string> loads;  // in order
        std::string report;
    } cases[] = {
        {"load MCU",
         {"load MCU"},
         "Sending firmware to the J3 stopped at the MCU load.\r\n"
         "Failed: MCU (Error code 0xE2000045: No response after reset)\r\n"
         "Not sent: SVGA, FPGA 0, FPGA 1, FPGA 2, FPGA 3, FPGA 4\r\n"
         "The MCU load did not finish: the unit stays in its boot loader; send the MCU firmware again."},
        {"load SVGA",
         {"load MCU", "load SVGA"},
         "Sending firmware to the J3 stopped at the SVGA load.\r\n"
         "Sent: MCU\r\n"
         "Failed: SVGA (Error code 0xE2000045: No response after reset)\r\n"
         "Not sent: FPGA 0, FPGA 1, FPGA 2, FPGA 3, FPGA 4\r\n"
         "The SVGA load did not finish: the unit may have no working SVGA firmware; send it again."},
        {"load FPGA 1",
         {"load MCU", "load SVGA", "load FPGA 0", "load FPGA 1"},
         "Sending firmware to the J3 stopped at the FPGA 1 load.\r\n"
         "Sent: MCU, SVGA, FPGA 0\r\n"
         "Failed: FPGA 1 (Error code 0xE2000045: No response after reset)\r\n"
         "Not sent: FPGA 2, FPGA 3, FPGA 4\r\n"
         "The FPGA 1 load did not finish: the unit may have no working FPGA 1 firmware; send it again."},
        {"load FPGA 4",
         {"load MCU", "load SVGA", "load FPGA 0", "load FPGA 1", "load FPGA 2", "load FPGA 3", "load FPGA 4"},
         "Sending firmware to the J3 stopped at the FPGA 4 load.\r\n"
         "Sent: MCU, SVGA, FPGA 0, FPGA 1, FPGA 2, FPGA 3\r\n"
         "Failed: FPGA 4 (Error code 0xE2000045: No response after reset)\r\n"
         "The FPGA 4 load did not finish: the unit may have no working FPGA 4 firmware; send it again."},
    };
    unit.Connect(At(19200));
    Folder(kAllFiles);
    for (const auto& c : cases) {
        host.events.clear();
        host.results.clear();
        host.results[c.failing] = false;
        const SendOutcome outcome = Send(SendMode::All);
        std::vector<std::string> loads, errors;
        for (const std::string& e : host.events) {
            if (e.rfind("load ", 0) == 0) loads.push_back(e);
            if (e.rfind("error ", 0) == 0) errors.push_back(e.substr(6));
            EXPECT_NE(e, "status Ready") << c.failing;
        }
        EXPECT_EQ(loads, c.loads) << c.failing;
        EXPECT_EQ(errors, std::vector<std::string>{c.report}) << c.failing;
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_FALSE(outcome.Succeeded()) << c.failing;
        // Whatever failed, the speed goes back (the MCU load ran at the unit's own), and the
        // report comes last.
        if (c.loads.size() > 1) {
            EXPECT_EQ(host.events[host.events.size() - 4], "log@ Change RS-232 speed to 19200 bit/s") << c.failing;
        }
        EXPECT_EQ(host.events.back(), "error " + c.report) << c.failing;
        EXPECT_EQ(f.model->m_port.GetSpeed(), 19200u) << c.failing;
    }
}

// What the unit is left with follows from where the load stopped.
TEST_F(FirmwareSenderTest, TheReportSaysWhatStateTheUnitMayBeIn) {
    const struct {
        const char* failing;
        DWORD code;
        bool dataSent;
        std::string last;
    } cases[] = {
        {"load MCU", 0xE2000049, false,
         "The MCU load stopped before the firmware was sent: the unit keeps its firmware or waits in its boot loader; "
         "send the MCU firmware again."},
        {"load MCU", 1223, true,
         "The MCU load did not finish: the unit stays in its boot loader; send the MCU firmware again."},
        {"load MCU", 0xE2000046, true,
         "The MCU load ended, but the unit does not report the file's revision; send the MCU firmware again."},
        {"load MCU", 0xE200004E, false, "The unit is not a J3: nothing was sent to it."},
        {"load FPGA 0", 0xE2000046, true,
         "The FPGA 0 load ended, but the unit does not report the file's revision; send the FPGA 0 firmware again."},
    };
    unit.Connect();
    Folder(kAllFiles);
    for (const auto& c : cases) {
        host.events.clear();
        host.results.clear();
        host.results[c.failing] = false;
        host.failCode = c.code;
        host.failedWithData = c.dataSent;
        const SendOutcome outcome = Send(SendMode::All);
        const std::string report = outcome.report;
        ASSERT_GE(report.size(), c.last.size()) << report;
        EXPECT_EQ(report.substr(report.size() - c.last.size()), c.last) << report;
    }
}

// A newer MCU file with a bad line was sent to a unit that then fell back to status 0 and took
// the SVGA and all five FPGA slots again. Every file of the send is checked first; a refused one
// is named with its path, line and reason, nothing goes to the unit and its revisions stay.
TEST_F(FirmwareSenderTest, RefusedFileSendsNothingAndNamesItsPathLineAndReason) {
    const struct {
        const char* spoiled;
        std::string reason;
        bool gone = false;  // removed after the folder was read
    } cases[] = {
        {"j3m0136.hex", "Line 2, error code 0xE2000022: intel hex line checksum error"},
        {"j3s0211.hex", "Line 3, error code 0xE2000022: intel hex line checksum error"},
        {"j3f4_0106.bin", "the image is empty"},
        {"j3s0211.hex", "No such file or directory", true},
    };
    CMemoryHistory history;
    AttachServiceHistory(*f.model, &history);
    // Let go of before the history goes, however the test ends.
    const struct CDetach {
        CModel& model;
        ~CDetach() { AttachServiceHistory(model, nullptr); }
    } detach{*f.model};
    unit.Connect();
    CModel& m = *f.model;
    const WORD mcu = m.McuRevision.Get(), svga = m.SvgaRevision.Get();
    const std::array<WORD, 5> fpga = m.FpgaRevisions.Values();
    for (const auto& c : cases) {
        history.records.clear();
        Folder(kAllFiles);
        const std::string path = Fw(c.spoiled);
        if (c.gone)
            std::filesystem::remove(path);
        else if (c.spoiled[2] == 'f')
            std::ofstream(path, std::ios::trunc).close();
        else
            SpoilLineChecksum(path, c.reason[5] - '0');
        host.events.clear();
        const SendOutcome outcome = Send(SendMode::All);
        const std::string kind = c.spoiled[2] == 'm'   ? "MCU firmware"
                                 : c.spoiled[2] == 's' ? "SVGA firmware"
                                                       : "FPGA image";
        const std::string report = "The " + kind + " file \"" + path + "\" cannot be sent: " + c.reason +
                                   "\r\nNothing was sent; the unit was not changed.";
        EXPECT_EQ(outcome.report, report);
        ASSERT_TRUE(outcome.refused.has_value()) << c.spoiled;
        EXPECT_EQ(outcome.refused->path, path);
        EXPECT_TRUE(outcome.sent.empty()) << c.spoiled;
        EXPECT_EQ(host.events.back(), "error " + report);
        for (const std::string& e : host.events) {
            EXPECT_NE(e.rfind("load ", 0), 0u) << c.spoiled << ": " << e;
            EXPECT_NE(e, "status Ready") << c.spoiled;
        }
        EXPECT_TRUE(unit.tap->writes.empty()) << c.spoiled << ": " << unit.tap->writes.front().bytes;
        EXPECT_EQ(m.FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        EXPECT_EQ(m.McuRevision.Get(), mcu);
        EXPECT_EQ(m.SvgaRevision.Get(), svga);
        EXPECT_EQ(m.FpgaRevisions.Values(), fpga);
        // What was tried is in the history, which had no word of it.
        ASSERT_EQ(history.records.size(), 1u) << c.spoiled;
        const CServiceRecord& r = history.records.back();
        EXPECT_EQ(r.job, "load");
        EXPECT_EQ(r.part, kind.substr(0, kind.find(' ')));
        EXPECT_EQ(r.slot, c.spoiled[2] == 'f' ? 4 : -1);
        EXPECT_EQ(r.file, path);
        EXPECT_EQ(r.end, "refused");
        EXPECT_EQ(r.text, c.reason);
        EXPECT_EQ(r.device, "J3");
    }
}

// Only what the send may load is checked: a bad file of an unchecked row stops nothing.
TEST_F(FirmwareSenderTest, CheckedItemsSendIgnoresTheFilesOfUncheckedRows) {
    unit.Connect();
    Folder(kAllFiles);
    std::ofstream(Fw("j3f3_0105.bin"), std::ios::trunc).close();
    f.model->AdvancedMode.Set(1);
    f.model->LoadMcu.Set(1);
    f.model->LoadFpga.Set(0, 1);
    const SendOutcome outcome = Send(SendMode::Checked);
    EXPECT_TRUE(outcome.Succeeded()) << outcome.report;
    std::vector<std::string> loads;
    for (const std::string& e : host.events)
        if (e.rfind("load ", 0) == 0) loads.push_back(e);
    EXPECT_EQ(loads, (std::vector<std::string>{"load MCU", "load FPGA 0"}));
}

// The rows show the truth after a failed load: what a cut-short load was writing is not known.
TEST_F(FirmwareSenderTest, FailedLoadLeavesNoRowReadingLoading) {
    unit.Connect();
    Folder(kAllFiles);
    CModel& m = *f.model;
    host.results["load FPGA 2"] = false;
    host.effects["load FPGA 2"] = [&] { m.FpgaRevisions.Set(2, REVISION_LOADING); };
    Send(SendMode::All);
    EXPECT_EQ(m.FpgaRevisions.Get(2), 0u);
    EXPECT_EQ(FormatRevision(m.FpgaRevisions.Get(2)), "??.??");
}

TEST_F(FirmwareSenderTest, NewerSendDecidesLaterItemsOnWhatTheMcuLoadReadBack) {
    // The unit waits in its boot loader with nothing known; the MCU load brings its firmware
    // up at 19200 bit/s and reads the revisions, after which the SVGA and FPGA 2 are newer.
    SimDeviceOptions options;
    options.startInBootLoader = true;
    unit.Connect(options);
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);
    ASSERT_EQ(f.model->McuRevision.Get(), 0u);
    Folder(kAllFiles);
    CModel& m = *f.model;
    host.effects["load MCU"] = [&] {
        m.SetPortSpeed(19200);
        m.FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
        m.McuRevision.Set(136);
        m.SvgaRevision.Set(210);
        for (size_t i = 0; const auto value : {102, 103, 103, 105, 106}) m.FpgaRevisions.Set(i++, value);
    };

    Send(SendMode::Newer);
    const std::vector<std::string> expected = {
        "verbose Sending firmware from " + fw.Path(),
        "load MCU",
        "log@ Change RS-232 speed to 38400 bit/s",
        "load SVGA",
        "load FPGA 2",
        // The speed the freed unit runs at, not the boot loader's 38400, is the one restored.
        "log@ Change RS-232 speed to 19200 bit/s",
        "ended",
        "status Sent to the J3: MCU, SVGA, FPGA 2",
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
    host.results["load MCU"] = false;
    // Still in the boot loader after the failed load: the contact machine runs again, and the
    // outcome says so, so that the front end waits for that run instead of beginning another.
    EXPECT_TRUE(Send(SendMode::Newer).contactStarted);
    EXPECT_FALSE(f.Contact().IsFinished());
    EXPECT_TRUE(f.RunUntilIdle());
    EXPECT_GT(unit.tap->Count("=;"), 0);
}

TEST_F(FirmwareSenderTest, MissingMcuFileSendsNothing) {
    unit.Connect();
    Folder("j3s0211.hex j3f0_0102.bin");
    const SendOutcome outcome = Send(SendMode::All);
    const std::vector<std::string> expected = {
        "error A required firmware file is missing",
        "ended",
        "status Elapsed time: 0 seconds",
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
    ASSERT_EQ(f.model->Device.Get(), CModelBase::MV3);
    Folder(kAllFiles);
    Send(SendMode::All);
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.front(), "log Unexpected device 2\n");
    for (const std::string& e : host.events) EXPECT_NE(e.rfind("load ", 0), 0u) << e;
}

}  // namespace
