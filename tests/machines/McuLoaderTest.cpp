#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "machines/McuLoaderStateMachine.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/DialogStandIn.h"
#include "support/FirmwareFolderFixture.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/ErrorText.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

constexpr DWORD kWindowBytes = MCU_IMAGE_HIGH - MCU_IMAGE_LOW;
constexpr DWORD kDataPackets = kWindowBytes / 128;   // 2608
constexpr DWORD kProgressRange = kWindowBytes / 16;  // 0x5180

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}
size_t IndexOf(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), text) - lines.begin());
}
size_t CountStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool IsPacket(const std::string& w) { return w.size() == 133; }
bool IsFinalPacket(const std::string& w) { return IsPacket(w) && static_cast<unsigned char>(w[0]) == 0xFF; }
bool IsDataPacket(const std::string& w) { return IsPacket(w) && !IsFinalPacket(w); }
DWORD PacketAddress(const std::string& w) {
    DWORD a = 0;
    for (int i = 0; i < 4; ++i) a = a << 8 | static_cast<unsigned char>(w[i]);
    return a;
}

const std::string kFinalPacket = std::string("\xFF\xFF\xFF\xF5") + std::string(128, '\xFF') + "\x8E";

// The window as the unit must receive it: fill words, the file's bytes at their addresses,
// and (when the file left the first word 0) the word that makes the 24-bit word sum zero.
std::vector<std::uint8_t> ExpectedWindow(DWORD address, const std::vector<std::uint8_t>& bytes, DWORD* reconciled) {
    std::vector<std::uint8_t> window(kWindowBytes);
    for (DWORD i = 0; i < kWindowBytes; ++i) window[i] = i % 4 == 3 ? 0x00 : 0xFF;
    std::copy(bytes.begin(), bytes.end(), window.begin() + (address - MCU_IMAGE_LOW));
    auto word = [&](DWORD i) {
        return DWORD(window[i]) | DWORD(window[i + 1]) << 8 | DWORD(window[i + 2]) << 16 | DWORD(window[i + 3]) << 24;
    };
    DWORD sum = 0;
    for (DWORD i = 0; i < kWindowBytes; i += 4) sum += word(i);
    if (word(0) == 0) {
        const DWORD value = (0u - sum) & 0x00FFFFFF;
        for (int b = 0; b < 4; ++b) window[b] = static_cast<std::uint8_t>(value >> (8 * b));
        if (reconciled) *reconciled = value;
    }
    return window;
}

// A fresh folder for the test's firmware files; HEX files are written by objcopy from bytes.
using CFirmwareFolder = CFirmwareFolderFixture;

// A firmware image whose first word is left 0 for the host and that carries the unit's
// revision marker; the rest is a pattern so that misplaced bytes show.
std::vector<std::uint8_t> MarkedImage(const std::string& revision) {
    std::vector<std::uint8_t> bytes(4, 0);
    const std::string marker = "test firmware J3REV=" + revision + " end";
    bytes.insert(bytes.end(), marker.begin(), marker.end());
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return bytes;
}

// Words placed at 0x4080 onwards, nothing at 0x4000: the first word keeps the fill word.
std::vector<std::uint8_t> Words(std::initializer_list<DWORD> words) {
    std::vector<std::uint8_t> bytes;
    for (DWORD w : words)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
    return bytes;
}

// What every run shares: the model, a loader made for a file, the dialog, and the writes.
class LoaderTestBase : public ::testing::Test {
protected:
    CMcuLoaderStateMachine* MakeLoader(const std::string& path) {
        f.model->McuFirmwareFile.Set(MakeRevisionedFileName(path));
        loader = dynamic_cast<CMcuLoaderStateMachine*>(CreateMcuLoaderMachine(*f.model));
        return loader;
    }
    // Starts the loader on `path` and runs it to its end; the result MachineFinished gave.
    DWORD Load(const std::string& path) {
        MakeLoader(path);
        if (!loader) {
            ADD_FAILURE() << "no loader";
            return 0;
        }
        firstStatus = f.frame.status.size();
        EXPECT_TRUE(loader->Start(dialog.GetHwnd()));
        return RunToEnd();
    }
    DWORD RunToEnd() {
        EXPECT_TRUE(f.loop.RunUntil([&] { return loader->IsFinished() != FALSE; }, 3600000));
        EXPECT_EQ(dialog.results.size(), 1u);
        return dialog.results.empty() ? 0xFFFFFFFF : dialog.results.back();
    }
    std::vector<std::string> StatusSinceStart() const {
        return {f.frame.status.begin() + static_cast<long>(firstStatus), f.frame.status.end()};
    }
    std::vector<const CTappedLinkFactory::Written*> Writes(bool (*which)(const std::string&)) const {
        std::vector<const CTappedLinkFactory::Written*> out;
        for (const auto& w : tap->writes)
            if (which(w.bytes)) out.push_back(&w);
        return out;
    }
    const CTappedLinkFactory::Written* WritesEnd() const { return tap->writes.data() + tap->writes.size(); }
    size_t FirstWriteIndex(const std::string& bytes) const {
        for (size_t i = 0; i < tap->writes.size(); ++i)
            if (tap->writes[i].bytes == bytes) return i;
        return tap->writes.size();
    }

    CModelFixture f;
    CDialogStandIn dialog{*f.model};
    CFirmwareFolder folder;
    std::unique_ptr<CTappedLinkFactory> tap;
    CMcuLoaderStateMachine* loader = nullptr;
    size_t firstStatus = 0;
};

// The loader against the simulated unit, after the contact machine found it.
class McuLoadTest : public LoaderTestBase {
protected:
    void Connect(SimDeviceOptions options = {}, const std::string& faults = "") { sim.Connect(options, {}, faults); }
    void Connect(SimDeviceOptions options, const SimFaultPlan& plan) { sim.Connect(options, {}, plan); }
    SimDeviceOptions BootLoader() {
        SimDeviceOptions options;
        options.startInBootLoader = true;
        return options;
    }
    std::string MarkedFile(const std::string& name, const std::string& revision) {
        return folder.MakeHex(name, MCU_IMAGE_LOW, MarkedImage(revision));
    }

    CSimUnitConnection sim{f, tap};
    std::unique_ptr<CJ3Device>& device = sim.device;
};

class McuLoadSpeedTest : public McuLoadTest, public ::testing::WithParamInterface<DWORD> {};

TEST_P(McuLoadSpeedTest, RunningUnitGetsTheWholeWindowAndReportsTheFilesRevision) {
    const DWORD unitSpeed = GetParam();
    SimDeviceOptions options;
    options.startSpeed = unitSpeed;
    Connect(options);
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    const std::vector<std::uint8_t> bytes = MarkedImage("01.37");
    const std::string path = folder.MakeHex("j3m0137.hex", MCU_IMAGE_LOW, bytes);
    DWORD reconciled = 0;
    const std::vector<std::uint8_t> window = ExpectedWindow(MCU_IMAGE_LOW, bytes, &reconciled);

    EXPECT_EQ(Load(path), 0u);
    CModel& m = *f.model;
    EXPECT_EQ(loader->m_result.Code(), 0u);
    EXPECT_EQ(loader->GetFileName(), path);
    EXPECT_EQ(loader->GetName(), "MCU");

    // The unit was sent to its boot loader once, at its own speed; the rest went at 38400.
    ASSERT_EQ(tap->Count("#LDM;"), 1);
    EXPECT_EQ(tap->writes[FirstWriteIndex("#LDM;")].speed, unitSpeed);
    EXPECT_EQ(tap->Count("D"), 1);
    EXPECT_LT(FirstWriteIndex("#LDM;"), FirstWriteIndex("D"));

    const auto data = Writes(IsDataPacket);
    ASSERT_EQ(data.size(), kDataPackets);
    for (DWORD k = 0; k < kDataPackets; ++k) {
        const std::string& p = data[k]->bytes;
        ASSERT_EQ(PacketAddress(p), MCU_IMAGE_LOW + 128 * k) << k;
        ASSERT_TRUE(std::equal(p.begin() + 4, p.begin() + 132, window.begin() + 128 * k,
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            << "packet " << k;
        unsigned sum = 0;
        for (unsigned char c : p) sum += c;
        ASSERT_EQ(sum % 256, 0u) << k;
        ASSERT_EQ(data[k]->speed, 38400u) << k;
    }
    const auto finals = Writes(IsFinalPacket);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0]->bytes, kFinalPacket);
    EXPECT_GT(finals[0], data.back());

    // Left alone for 20 s after the last packet, then found at its own speed again.
    const auto* firstPollAfter =
        std::find_if(finals[0] + 1, WritesEnd(), [](const CTappedLinkFactory::Written& w) { return w.bytes == "=;"; });
    ASSERT_NE(firstPollAfter, WritesEnd());
    EXPECT_GE(firstPollAfter->tick - finals[0]->tick, 20000u);
    EXPECT_EQ(m.m_port.GetSpeed(), unitSpeed);

    EXPECT_EQ(m.McuRevision.Get(), 137);
    EXPECT_EQ(m.SvgaRevision.Get(), 210);
    EXPECT_EQ(m.FpgaRevisions.Get(4), 105);
    EXPECT_EQ(m.FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(device->State(), SimUnitState::Firmware);
    EXPECT_EQ(loader->GetTotalRetries(), 0u);
    EXPECT_EQ(loader->GetHighestRetries(), 0u);

    const std::vector<std::string> status = StatusSinceStart();
    const std::string expected[] = {
        "MCU firmware file checksum reconciliation value is 0x00000000",
        Format("MCU computed checksum reconciliation value 0x%08X", reconciled),
        "Sending firmware file " + path + " to MCU",
        "Waiting 20 seconds for reset to complete",
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        ASSERT_TRUE(Contains(status, expected[i])) << expected[i];
        if (i > 0) {
            EXPECT_LT(IndexOf(status, expected[i - 1]), IndexOf(status, expected[i]));
        }
    }
    // With Trace off the dialog's log holds the status lines and nothing else.
    EXPECT_EQ(dialog.log, status);

    // Progress in 16-byte blocks: 0 at the start, then at each packet prepared, up to the end.
    ASSERT_EQ(dialog.ranges.size(), 1u);
    EXPECT_EQ(dialog.ranges[0], kProgressRange);
    ASSERT_EQ(dialog.positions.size(), 1u + kDataPackets + 1u);
    EXPECT_EQ(dialog.positions[0], 0u);
    for (DWORD k = 0; k <= kDataPackets; ++k) ASSERT_EQ(dialog.positions[k + 1], k * 8) << k;
    EXPECT_EQ(dialog.positions.back(), kProgressRange);

    const size_t before = f.frame.status.size();
    EXPECT_EQ(loader->VerifyRevision(FALSE), 0u);
    EXPECT_EQ(f.frame.status.back(), "MCU verification succeeded");
    EXPECT_EQ(loader->VerifyRevision(TRUE), 0u);
    EXPECT_EQ(f.frame.status.back(), "Loaded MCU firmware revision 01.37\r\nJ3 responded with revision 01.37");
    EXPECT_EQ(f.frame.status.size(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(UnitSpeeds, McuLoadSpeedTest, ::testing::Values(38400u, 9600u),
                         ::testing::PrintToStringParamName());

// A unit already in its boot loader goes straight to "D"; the file's name says 01.36 but it
// carries 01.37, so the verification must fail.
TEST_F(McuLoadTest, BootLoaderUnitLoadsAndAFileThatLiesAboutItsRevisionFailsVerification) {
    Connect(BootLoader());
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);
    MakeLoader(std::string(J3_SOURCE_DIR) + "/tests/sim/loaders/fixtures/j3m0136.hex");
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    // While the packets go out the unit has no firmware to report.
    ASSERT_TRUE(f.loop.RunUntil([&] { return Writes(IsDataPacket).size() >= 100; }, 600000));
    EXPECT_EQ(f.model->McuRevision.Get(), REVISION_LOADING);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_BOOT_LOADER);

    EXPECT_EQ(RunToEnd(), 0u);
    EXPECT_EQ(tap->Count("#LDM;"), 0);
    ASSERT_GE(tap->writes.size(), 2u);
    EXPECT_EQ(tap->writes[0].bytes, "=;");
    EXPECT_EQ(tap->writes[1].bytes, "D");
    EXPECT_EQ(f.model->McuRevision.Get(), 137);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);

    for (BOOL alwaysReport : {FALSE, TRUE}) {
        const size_t before = f.frame.status.size();
        EXPECT_EQ(loader->VerifyRevision(alwaysReport), J3_E_REVISION_VERIFY_FAILED);
        const std::vector<std::string> shown(f.frame.status.begin() + static_cast<long>(before), f.frame.status.end());
        const std::vector<std::string> expected = {
            "Loaded MCU firmware revision 01.36\r\nJ3 responded with revision 01.37",
            "MCU verification failed. Reload MCU.",
        };
        EXPECT_EQ(shown, expected) << alwaysReport;
    }
}

// Faults the loader recovers from: each load completes, with the retry reported once.
TEST_F(McuLoadTest, RejectedLostAndBrokenPacketsAreSentAgainAndTheLoadCompletes) {
    struct Case {
        const char* faults;
        const char* line;  // the one retry line
        unsigned total, highest;
        int polls;       // resynchronisation polls (";")
        int finals = 1;  // final packets sent
    } cases[] = {
        {.faults = "reject=3x2",
         .line = "Retry 2 successful at address 0x00004200",
         .total = 2,
         .highest = 2,
         .polls = 0},
        {.faults = "reject=3x7",
         .line = "Retry 7 successful at address 0x00004200, 1 fill bytes",
         .total = 7,
         .highest = 7,
         .polls = 1},
        {.faults = "corrupt-byte=2.10",
         .line = "Retry 1 successful at address 0x00004180",
         .total = 1,
         .highest = 1,
         .polls = 0},
        {.faults = "drop-byte=2.10",
         .line = "Retry 1 successful at address 0x00004180, 1 fill bytes",
         .total = 1,
         .highest = 1,
         .polls = 1},
        {.faults = "lose-ack=4",
         .line = "Retry 1 successful at address 0x00004280, 1 fill bytes",
         .total = 1,
         .highest = 1,
         .polls = 1},
        // "F" is no answer the MCU loader knows: it times out, resynchronises and sends again.
        {.faults = "final-f",
         .line = "Retry 1 successful at address 0x00055800, 1 fill bytes",
         .total = 1,
         .highest = 1,
         .polls = 1,
         .finals = 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        Connect(BootLoader(), c.faults);
        dialog.results.clear();
        EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), 0u);
        const std::vector<std::string> retryLines = [&] {
            std::vector<std::string> lines;
            for (const std::string& s : StatusSinceStart())
                if (s.rfind("Retry ", 0) == 0) lines.push_back(s);
            return lines;
        }();
        EXPECT_EQ(retryLines, std::vector<std::string>{c.line});
        EXPECT_EQ(loader->GetTotalRetries(), c.total);
        EXPECT_EQ(loader->GetHighestRetries(), c.highest);
        EXPECT_EQ(tap->Count(";"), c.polls);
        EXPECT_EQ(Writes(IsFinalPacket).size(), static_cast<size_t>(c.finals));
        EXPECT_EQ(f.model->McuRevision.Get(), 137);
        sim.Detach();
    }
}

TEST_F(McuLoadTest, PacketRejectedEveryTimeIsSentTenTimesThenTheRetryLimitEndsTheLoad) {
    Connect(BootLoader(), "reject=5x50");
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), J3_E_RETRY_LIMIT);
    // Packet 5 ten times, with one resynchronisation between the sixth and the seventh send.
    std::vector<std::string> fromPacket5;
    for (const auto& w : tap->writes)
        if (!fromPacket5.empty() || (IsDataPacket(w.bytes) && PacketAddress(w.bytes) == 0x4280))
            fromPacket5.push_back(IsPacket(w.bytes) ? Format("P%X", PacketAddress(w.bytes)) : w.bytes);
    const std::vector<std::string> expected = {"P4280", "P4280", "P4280", "P4280", "P4280", "P4280",
                                               ";",     "P4280", "P4280", "P4280", "P4280"};
    EXPECT_EQ(fromPacket5, expected);
    const std::vector<std::string> status = StatusSinceStart();
    EXPECT_EQ(status.back(), "Send MCU firmware failed at load address 0x00004300");
    EXPECT_EQ(loader->GetHighestRetries(), 10u);
    EXPECT_EQ(loader->GetTotalRetries(), 10u);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    f.loop.RunFor(60000);
    EXPECT_EQ(Writes(IsPacket).size(), 15u);  // nothing more after the end
}

// The MCU boot loader's "F" is no answer the loader knows: a final packet refused every time
// is treated as unanswered until the firmware retry limit.
TEST_F(McuLoadTest, FinalPacketRefusedEveryTimeEndsAsUnanswered) {
    SimFaultPlan plan;
    SimPacketFault refuse;
    refuse.kind = SimPacketFault::Kind::FinalF;
    refuse.count = 50;
    plan.packets.push_back(refuse);
    Connect(BootLoader(), plan);
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), J3_E_NO_PACKET_RESPONSE);
    EXPECT_EQ(Writes(IsFinalPacket).size(), 11u);
    EXPECT_EQ(tap->Count(";"), 10);
    EXPECT_EQ(StatusSinceStart().back(), "Send MCU firmware failed at load address 0x00055800");
    EXPECT_EQ(loader->GetHighestRetries(), 11u);
    EXPECT_EQ(f.model->McuRevision.Get(), REVISION_LOADING);
    EXPECT_EQ(device->State(), SimUnitState::McuBootLoader);
}

// Answers the unit gives before it falls silent: the contact's "=;", then the loader's "=;",
// the "D" echo, every data packet and the final packet.
constexpr unsigned kAnswersThroughFinal = 1 + 1 + 1 + kDataPackets + 1;

TEST_F(McuLoadTest, UnitThatNeverEchoesTheDownloadCommandEndsTheLoadAfterTwentySeconds) {
    Connect(BootLoader(), "silent-after=2");
    f.model->SerialNumber.Set(1234);
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), J3_E_NO_D_ECHO);
    ASSERT_EQ(tap->Count("D"), 1);
    EXPECT_EQ(GetTickCount() - tap->writes[FirstWriteIndex("D")].tick, 20000u);
    EXPECT_TRUE(Writes(IsPacket).empty());
    EXPECT_EQ(StatusSinceStart().back(),
              "J3 Bootstrap Loader did not echo \"D\"\r\nRemove power and retry firmware load");
    // What was known about the unit is forgotten.
    EXPECT_EQ(f.model->McuRevision.Get(), 0);
    EXPECT_EQ(f.model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
}

TEST_F(McuLoadTest, UnitSilentAfterItsResetEndsTheLoadAfterTheSpeedSearch) {
    Connect(BootLoader(), Format("silent-after=%u", kAnswersThroughFinal));
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), J3_E_NO_RESPONSE_AFTER_RESET);
    const auto finals = Writes(IsFinalPacket);
    ASSERT_EQ(finals.size(), 1u);  // it was answered "B"
    int polls = 0;
    for (const auto* w = finals[0] + 1; w != WritesEnd(); ++w) polls += w->bytes == "=;";
    EXPECT_EQ(polls, 80);
    EXPECT_EQ(tap->CountPrefix("#RV"), 0);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
}

TEST_F(McuLoadTest, CancelEndsTheLoadAtTheNextPacketAndLeavesTheUnitInItsBootLoader) {
    Connect(BootLoader());
    MakeLoader(MarkedFile("j3m0137.hex", "01.37"));
    firstStatus = f.frame.status.size();
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    ASSERT_TRUE(f.loop.RunUntil([&] { return Writes(IsDataPacket).size() == 100; }, 600000));
    EXPECT_TRUE(loader->Cancel());
    EXPECT_EQ(RunToEnd(), ERROR_CANCELLED);
    EXPECT_EQ(Writes(IsPacket).size(), 100u);  // the packet in flight was answered; no other went out
    // The address is the end of the packet prepared when the cancel was seen.
    EXPECT_EQ(StatusSinceStart().back(), "Send MCU firmware failed at load address 0x00007280");
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(device->State(), SimUnitState::McuBootLoader);
    EXPECT_FALSE(loader->Cancel());
    EXPECT_EQ(loader->m_result.Code(), ERROR_CANCELLED);
}

TEST_F(McuLoadTest, AnotherDeviceIsNotTouchedAndKeepsItsStatus) {
    SimDeviceOptions options;
    options.identity = "MV3";
    Connect(options);
    const auto status = f.model->FirmwareStatus.Get();
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), J3_E_UNEXPECTED_DEVICE);
    EXPECT_EQ(tap->Count("#LDM;"), 0);
    EXPECT_EQ(tap->Count("D"), 0);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), status);
}

TEST_F(McuLoadTest, WithTraceOnTheDialogGetsEverySendResponseAndTimer) {
    Connect(BootLoader());
    f.model->Trace.Set(1);
    EXPECT_EQ(Load(MarkedFile("j3m0137.hex", "01.37")), 0u);
    const auto& log = dialog.log;
    EXPECT_TRUE(Contains(log, "J3EstablishContactState Send \"=;\""));
    EXPECT_TRUE(Contains(log, "LoadBeginDownloadState Send \"D\""));
    EXPECT_TRUE(Contains(log, "LoadBeginDownloadState Response \"D\" 500 ms"));
    const auto data = Writes(IsDataPacket);
    ASSERT_FALSE(data.empty());
    EXPECT_TRUE(Contains(log, "LoadFirmwareInitialState Send 133 bytes 0x" + Hex(data[0]->bytes)));
    EXPECT_EQ(CountStartingWith(log, "LoadFirmwareInitialState Send 133 bytes 0x"), kDataPackets);
    EXPECT_EQ(CountStartingWith(log, "LoadFirmwareInitialState Response \"A\""), kDataPackets);
    EXPECT_TRUE(Contains(log, "LoadFirmwareLastState Send 133 bytes 0xFFFFFFF5" + std::string(256, 'F') + "8E"));
    EXPECT_EQ(CountStartingWith(log, "LoadFirmwareLastState Response \"B\""), 1u);
    EXPECT_TRUE(Contains(log, "LoadWaitResetState Timer Elapsed 20000 ms"));
    EXPECT_TRUE(Contains(log, "QueryRevisionState Send \"#RVM;\""));
    // Status lines reach the dialog too, in their place.
    EXPECT_LT(IndexOf(log, "Waiting 20 seconds for reset to complete"),
              IndexOf(log, "LoadWaitResetState Timer Elapsed 20000 ms"));
    // Trace lines are the dialog's only: the main window sees status lines.
    EXPECT_EQ(CountStartingWith(f.frame.status, "LoadFirmware"), 0u);
}

// The loader on a scripted boot loader, where silence and answers are exact.
// A unit that goes away while the loader waits out its reset (cable pulled, adapter unplugged)
// ends the load at once with the error, not after the 20 seconds and a poll into nothing.
TEST_F(McuLoadTest, UnitGoneDuringTheResetWaitEndsTheLoadAtOnceWithTheError) {
    Connect(BootLoader());
    MakeLoader(MarkedFile("j3m0137.hex", "01.37"));
    ASSERT_TRUE(loader);
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    ASSERT_TRUE(f.loop.RunUntil([&] { return device->State() == SimUnitState::Resetting; }, 3600000));
    const DWORD goneAt = GetTickCount();
    device->HangUp();
    ASSERT_TRUE(f.loop.RunUntil([&] { return loader->IsFinished() != FALSE; }, 60000));
    EXPECT_LT(GetTickCount() - goneAt, 1000u) << "the loader went on waiting for a unit that is gone";
    ASSERT_EQ(dialog.results.size(), 1u);
    EXPECT_EQ(dialog.results[0], static_cast<DWORD>(EIO));
    EXPECT_EQ(dialog.ends[0], CResult::UnitLost("sim0", EIO)) << "the loss is no system error of the port";
    EXPECT_EQ(f.model->PortOpen.Get(), 0);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(f.model->GetPortGoneError(), static_cast<DWORD>(EIO));
    // Said on the status line; no box gives the system's word for it as a second account.
    EXPECT_TRUE(Contains(f.frame.shown, "The unit or its cable was lost on sim0"));
}

class ScriptedMcuLoadTest : public LoaderTestBase {
protected:
    void SetUp() override {
        tap = std::make_unique<CTappedLinkFactory>(links);
        links.respond = [this](const std::string& w) { return Answer(w); };
        f.model->m_port.SetLinkFactory(tap.get());
        ASSERT_TRUE(f.model->OpenPort("ttyTEST0"));
    }
    void TearDown() override {
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }
    std::string Answer(const std::string& w) {
        if (w == "=;") return inBootLoader ? "j3" : "J3";
        if (w == "#LDM;") inBootLoader = true;
        if (w == "D") return "D";
        if (w == ";") return poll(polls++);
        if (w == kFinalPacket) return "B";
        if (IsPacket(w)) {
            const DWORD address = PacketAddress(w);
            return packet(address, sends[address]++);
        }
        if (w == "#RVM;") return "#RVM01.37;";
        if (w == "#RVS;") return "#RVS02.10;";
        if (w.rfind("#RVF", 0) == 0) return w.substr(0, 6) + "01.01;";
        return "";
    }
    std::string File() { return folder.MakeHex("j3m0137.hex", MCU_IMAGE_LOW, MarkedImage("01.37")); }
    // What went out from the first send of the packet at `address` on: "P" for that packet,
    // other packets by address, text as written.
    std::vector<std::string> From(DWORD address) const {
        std::vector<std::string> out;
        for (const auto& w : tap->writes) {
            const bool isIt = IsPacket(w.bytes) && PacketAddress(w.bytes) == address;
            if (out.empty() && !isIt) continue;
            out.push_back(isIt ? "P" : IsPacket(w.bytes) ? Format("P%X", PacketAddress(w.bytes)) : w.bytes);
        }
        return out;
    }

    CScriptedLinkFactory links;
    std::function<std::string(DWORD address, int attempt)> packet = [](DWORD, int) { return "A"; };
    std::function<std::string(int poll)> poll = [](int) { return "N"; };
    std::map<DWORD, int> sends;
    int polls = 0;
    bool inBootLoader = true;
};

TEST_F(ScriptedMcuLoadTest, FilesThatCannotBeSentEndTheRunInStartWithoutAWrite) {
    // The fill words' 24-bit sum is 0xFEBA00: one word of 0x145FF in their place zeroes it.
    std::string badLine = ":0400000001000000FB\n:04408000FF45010000\n:00000001FF\n";
    struct Case {
        const char* name;
        std::string path;
        DWORD code;
        std::string line;
    } cases[] = {
        {"missing", folder / "j3m0100.hex", ENOENT, "Line 0, error code 0x00000002: " + GetErrorText(ENOENT)},
        {"record checksum", folder.Write("j3m0101.hex", badLine), J3_E_HEX_LINE_CHECKSUM,
         "Line 2, error code 0xE2000022: intel hex line checksum error"},
        // A reconciliation word already set that does not make the sum zero: 0x145FF + 1.
        {"sum not zero", folder.MakeHex("j3m0102.hex", 0x4080, Words({0x000145FF + 1})), J3_E_HEX_SUM_NOT_ZERO,
         "File does not check sum to zero. Sum is 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.results.clear();
        MakeLoader(c.path);
        firstStatus = f.frame.status.size();
        f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_BOOT_LOADER);
        EXPECT_FALSE(loader->Start(dialog.GetHwnd()));
        EXPECT_TRUE(loader->IsFinished());
        EXPECT_EQ(dialog.results, std::vector<DWORD>{c.code});
        EXPECT_EQ(loader->m_result.Code(), c.code);
        ASSERT_FALSE(StatusSinceStart().empty());
        EXPECT_EQ(StatusSinceStart().back().substr(0, c.line.size()), c.line);
        EXPECT_TRUE(tap->writes.empty());
        EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    }
}

TEST_F(ScriptedMcuLoadTest, SumNotZeroShowsTheWholeUnmaskedSum) {
    // 0x14600 words: one of 0x01000001, the rest the fill word 0x00FFFFFF, at 0x4000 itself.
    MakeLoader(folder.MakeHex("j3m0103.hex", MCU_IMAGE_LOW, Words({0x01000001})));
    firstStatus = f.frame.status.size();
    EXPECT_FALSE(loader->Start(dialog.GetHwnd()));
    const DWORD sum = 0x145FFu * 0x00FFFFFFu + 0x01000001u;
    const std::vector<std::string> expected = {
        "MCU firmware file checksum reconciliation value is 0x01000001",
        Format("File does not check sum to zero. Sum is 0x%08X", sum),
    };
    EXPECT_EQ(StatusSinceStart(), expected);
}

// The first packet of files the reconciliation accepts, byte for byte.
TEST_F(ScriptedMcuLoadTest, AcceptedFilesSendTheirFirstWordAsReconciled) {
    auto fillWords = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string("\xFF\xFF\xFF\x00", 4);
        return s;
    };
    // With the first word 0 the other words must sum to zero by themselves: 0x145FE in one
    // fill word's place does it.
    std::vector<std::uint8_t> zeroFirst = Words({0});
    for (int i = 0; i < 31; ++i) zeroFirst.insert(zeroFirst.end(), {0xFF, 0xFF, 0xFF, 0x00});
    const std::vector<std::uint8_t> zeroing = Words({0x000145FE});
    zeroFirst.insert(zeroFirst.end(), zeroing.begin(), zeroing.end());
    struct Case {
        const char* name;
        DWORD address;
        std::vector<std::uint8_t> bytes;
        std::vector<std::string> lines;  // shown by Start
        std::string firstPacket;
    } cases[] = {
        // Only a word at 0x4080, which zeroes the sum: the first packet is all fill.
        {"first word set",
         0x4080,
         Words({0x000145FF}),
         {"MCU firmware file checksum reconciliation value is 0x00FFFFFF"},
         std::string("\x00\x00\x40\x00", 4) + fillWords(32) + "\x20"},
        {"zero reconciliation",
         MCU_IMAGE_LOW,
         zeroFirst,
         {"MCU firmware file checksum reconciliation value is 0x00000000", LoadString(IDS_ZERO_RECONCILIATION)},
         std::string("\x00\x00\x40\x00\x00\x00\x00\x00", 8) + fillWords(31) + "\x1D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tap->writes.clear();
        MakeLoader(folder.MakeHex("j3m0104.hex", c.address, c.bytes));
        firstStatus = f.frame.status.size();
        ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
        EXPECT_FALSE(loader->Start(dialog.GetHwnd()));  // already running
        ASSERT_TRUE(f.loop.RunUntil([&] { return !Writes(IsDataPacket).empty(); }, 60000));
        std::vector<std::string> shown = StatusSinceStart();
        shown.resize(std::min(shown.size(), c.lines.size()));
        EXPECT_EQ(shown, c.lines);
        EXPECT_EQ(Hex(Writes(IsDataPacket)[0]->bytes), Hex(c.firstPacket));
        loader->Cancel();
        RunToEnd();
        dialog.results.clear();
    }
}

class PacketTimeoutLimitTest : public ScriptedMcuLoadTest, public ::testing::WithParamInterface<DWORD> {};

// Every send of the first packet goes unanswered while every poll is answered: the packet is
// sent once more than the firmware retry limit, with a resynchronisation after each silence.
TEST_P(PacketTimeoutLimitTest, UnansweredPacketIsResentAfterEachResyncUntilTheLimit) {
    const DWORD limit = GetParam();
    f.model->FirmwareLoadRetryLimit.Set(limit);
    packet = [](DWORD address, int) { return address == 0x4000 ? "" : "A"; };
    EXPECT_EQ(Load(File()), J3_E_NO_PACKET_RESPONSE);
    std::vector<std::string> expected;
    for (DWORD i = 0; i < limit; ++i) expected.insert(expected.end(), {"P", ";"});
    expected.push_back("P");
    EXPECT_EQ(From(0x4000), expected);
    EXPECT_EQ(StatusSinceStart().back(), "Send MCU firmware failed at load address 0x00004080");
    EXPECT_EQ(loader->GetHighestRetries(), limit + 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, PacketTimeoutLimitTest, ::testing::Values(10u, 5u),
                         ::testing::PrintToStringParamName());

TEST_F(ScriptedMcuLoadTest, UnitThatStopsAnsweringFailsAfterOneHundredThirtyThreePolls) {
    packet = [](DWORD address, int) { return address == 0x4000 ? "A" : ""; };
    poll = [](int) { return ""; };
    EXPECT_EQ(Load(File()), J3_E_NO_SYNC_POLL_RESPONSE);
    const std::vector<std::string> sent = From(0x4080);
    ASSERT_EQ(sent.size(), 1u + 133u);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ";"), 133);
    // Polls go out 100 ms apart, the first 2 s after the packet; the last one's wait ends the run.
    const auto& w = tap->writes;
    const size_t firstPoll = w.size() - 133;
    EXPECT_EQ(w[firstPoll].tick - w[firstPoll - 1].tick, 2000u);
    for (size_t i = firstPoll + 1; i < w.size(); ++i) ASSERT_EQ(w[i].tick - w[i - 1].tick, 100u) << i;
    EXPECT_EQ(GetTickCount() - w.back().tick, 100u);
    EXPECT_EQ(StatusSinceStart().back(), "Send MCU firmware failed at load address 0x00004100");
}

TEST_F(ScriptedMcuLoadTest, RetriesAfterSilenceRejectionAndStrayCharacters) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // to the sends of packet 0x4000, in order
        std::vector<std::string> polls;    // to the polls, in order (then "N")
        std::vector<std::string> sent;     // from that packet's first send on, up to the next packet
        const char* line;
    } cases[] = {
        // Past the halfway resynchronisation, an "N" is answered with a plain resend.
        {"six silences then N",
         {"", "", "", "", "", "", "N", "A"},
         {},
         {"P", ";", "P", ";", "P", ";", "P", ";", "P", ";", "P", ";", "P", "P", "P4080"},
         "Retry 7 successful at address 0x00004080, 1 fill bytes"},
        {"two polls",
         {"", "A"},
         {"", "N"},
         {"P", ";", ";", "P", "P4080"},
         "Retry 1 successful at address 0x00004080, 2 fill bytes"},
        // Characters before the answer do not matter.
        {"stray characters", {"xN", "xA"}, {}, {"P", "P", "P4080"}, "Retry 1 successful at address 0x00004080"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialog.results.clear();
        tap->writes.clear();
        sends.clear();
        polls = 0;
        packet = [&](DWORD address, int attempt) {
            return address == 0x4000 && attempt < static_cast<int>(c.answers.size()) ? c.answers[attempt]
                                                                                     : std::string("A");
        };
        poll = [&](int n) { return n < static_cast<int>(c.polls.size()) ? c.polls[n] : std::string("N"); };
        EXPECT_EQ(Load(File()), 0u);
        std::vector<std::string> sent = From(0x4000);
        sent.resize(std::min(sent.size(), c.sent.size()));
        EXPECT_EQ(sent, c.sent);
        EXPECT_TRUE(Contains(StatusSinceStart(), c.line));
        EXPECT_EQ(loader->GetTotalRetries(), c.answers.size() - 1);
    }
}

// The boot loader is asked for whenever the identity answer says the firmware runs, even when
// the model knows nothing of the unit yet; going on without it would poll for ever.
TEST_F(ScriptedMcuLoadTest, RunningUnitIsSentToItsBootLoaderWhateverTheModelKnew) {
    inBootLoader = false;
    ASSERT_TRUE(f.model->SetPortSpeed(9600));
    ASSERT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    MakeLoader(File());
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    // Bounded by writes too: the endless poll answers at once and takes no time.
    ASSERT_TRUE(f.loop.RunUntil([&] { return loader->IsFinished() || tap->writes.size() > 5000; }, 3600000));
    EXPECT_EQ(dialog.results, std::vector<DWORD>{0});
    ASSERT_EQ(tap->Count("#LDM;"), 1);
    const auto& w = tap->writes;
    const size_t ldm = FirstWriteIndex("#LDM;");
    ASSERT_LT(ldm + 2, w.size());
    EXPECT_EQ(w[ldm].speed, 9600u);
    // Two seconds later the host follows the boot loader to 38400 bit/s and polls again.
    EXPECT_EQ(w[ldm + 1].bytes, "=;");
    EXPECT_EQ(w[ldm + 1].speed, 38400u);
    EXPECT_GE(w[ldm + 1].tick - w[ldm].tick, 2000u);
    EXPECT_EQ(w[ldm + 2].bytes, "D");
}

// Stray characters before the last data packet's "A" may hold a "B"; only the final packet's
// own answer ends the load.
TEST_F(ScriptedMcuLoadTest, StrayBBeforeTheLastAcknowledgementDoesNotSkipTheFinalPacket) {
    packet = [](DWORD address, int) { return address == MCU_IMAGE_HIGH - 128 ? "BA" : "A"; };
    EXPECT_EQ(Load(File()), 0u);
    const auto finals = Writes(IsFinalPacket);
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(PacketAddress(Writes(IsDataPacket).back()->bytes), MCU_IMAGE_HIGH - 128);
    EXPECT_GT(finals[0], Writes(IsDataPacket).back());
}

// Each packet goes out in the same dispatch as the acknowledgement of the one before: no wait of
// the machine's own (a timer, a posted step) between packets, which at the line rate would add
// its turnaround to every one of the 2609. A message posted right behind each acknowledgement
// must still be waiting when the next packet is written.
TEST_F(ScriptedMcuLoadTest, EachPacketGoesOutWhileItsAcknowledgementIsHandled) {
    CRecordingWindow behind;
    std::vector<size_t> handledAtWrite;  // messages behind acknowledgements handled when each packet went out
    packet = [&](DWORD, int) {
        handledAtWrite.push_back(behind.received.size());
        links.current->Deliver("A");
        PostMessage(behind.GetHwnd(), WM_APP + 99, 0, 0);
        return std::string();
    };
    EXPECT_EQ(Load(File()), 0u);
    ASSERT_EQ(handledAtWrite.size(), 2608u);
    for (size_t i = 1; i < handledAtWrite.size(); ++i) ASSERT_EQ(handledAtWrite[i], i - 1) << "packet " << i;
    EXPECT_EQ(behind.received.size(), handledAtWrite.size());
}

TEST_F(ScriptedMcuLoadTest, FailedWriteOfAPacketEndsTheLoadWhereItStopped) {
    packet = [this](DWORD address, int) {
        if (address == 0x4180) links.current->failWrites = true;
        return "A";
    };
    EXPECT_EQ(Load(File()), static_cast<DWORD>(EIO));
    EXPECT_EQ(StatusSinceStart().back(), "Send MCU firmware failed at load address 0x00004280");
    // The tap saw the attempt that failed, and nothing was tried after it.
    const auto packets = Writes(IsPacket);
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(PacketAddress(packets.back()->bytes), 0x4200u);
    EXPECT_EQ(packets.back(), &tap->writes.back());
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
}

TEST_F(ScriptedMcuLoadTest, VerificationShowsTheUnitsRevisionAsText) {
    MakeLoader(File());
    ASSERT_TRUE(loader->Start(dialog.GetHwnd()));
    loader->Cancel();
    RunToEnd();
    struct Case {
        WORD unit;
        const char* shown;
        DWORD result;
    } cases[] = {
        {0, "??.??", J3_E_REVISION_VERIFY_FAILED},
        {REVISION_NOT_AVAILABLE, " N/A ", J3_E_REVISION_VERIFY_FAILED},
        {REVISION_LOADING, "Loading", J3_E_REVISION_VERIFY_FAILED},
        {136, "01.36", J3_E_REVISION_VERIFY_FAILED},
        {137, "01.37", 0},
    };
    for (const Case& c : cases) {
        f.model->McuRevision.Set(c.unit);
        const size_t before = f.frame.status.size();
        EXPECT_EQ(loader->VerifyRevision(TRUE), c.result) << c.unit;
        ASSERT_GT(f.frame.status.size(), before);
        EXPECT_EQ(f.frame.status[before],
                  std::string("Loaded MCU firmware revision 01.37\r\nJ3 responded with revision ") + c.shown);
        EXPECT_EQ(f.frame.status.size() - before, c.result == 0 ? 1u : 2u) << c.unit;
    }
}

}  // namespace
