/*
 * Drives the restore machine from loaded bytes to its finished message and compares what went over
 * the line with the exact commands expected. Bytes enter through SetByte, from a configuration
 * file or one by one, and become runs that go out as write commands of up to 64 bytes; a reset and
 * a speed search follow when the writes succeed. The far end is either the simulated unit, whose
 * memory can be read back, or a scripted line with exact silences and bad answers. The usual order
 * is to connect one of these, fill the machine, call Run, then check FinishedResult and the tap.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "files/ConfigurationFile.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/Format.h"
#include "text/MessageTable.h"
#include "text/StringTable.h"

namespace {

// The unit's acknowledgement of a write command.
std::string WriteAnswer(const std::string& command) {
    const std::string echo = command.substr(0, 9);
    unsigned sum = 0;
    // Adds the three header bytes at positions 3, 5 and 7: address high, address low, count. For
    // #EW000040 the sum is 0x40, so the answer is #EW000040C0; and the data is not echoed.
    for (size_t at = 3; at < 9; at += 2) sum += static_cast<unsigned>(std::stoul(echo.substr(at, 2), nullptr, 16));
    return echo + Format("%02X;", (0x100 - (sum & 0xFF)) & 0xFF);
}

// A configuration file of the given memory, as the save dialog writes it.
std::string ConfigFileText(const std::array<std::uint8_t, 4096>& memory) {
    std::string text;
    std::uint32_t crc = 0;
    auto line = [&](const std::string& l) {
        text += l + "\r\n";
        crc = UpdateCrc32(crc, l);
    };
    line("*J3 Configuration saved on 2016-01-31 at 23:59:58");
    // 4096 bytes at 32 a line make 128 MEM2 lines. Address 0x120 is written as 01 20, followed by
    // the count, 20 in hexadecimal.
    for (unsigned a = 0; a < 4096; a += 32) {
        std::string hex;
        for (unsigned i = 0; i < 32; ++i) hex += Format("%02X", memory[a + i]);
        line(Format("MEM2 %02X %02X 20 %s", a >> 8, a & 0xFF, hex));
    }
    return text + Format("CRC32 = 0x%08X\r\n", ~crc);
}

// Holds both kinds of far end, of which a test connects one. Since f is declared first it is
// destroyed last, after the tap and the factories; the destructor therefore closes the port and
// takes the factory away from it while these still exist.
class ConfigRestoreTest : public ::testing::Test {
protected:
    ConfigRestoreTest() { f.model->MachineFinished.Subscribe(finished.GetHwnd()); }
    ~ConfigRestoreTest() override {
        f.model->MachineFinished.Unsubscribe(finished.GetHwnd());
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }

    void UseSimulatedUnit(SimFaultPlan faults = {}, SimDeviceOptions options = {}) {
        sim.Connect(options, {}, faults);
        ASSERT_EQ(f.Contact().m_result.Code(), 0u);
    }
    // A scripted line: "=;" answered "J3", write commands through `answer` (with the number of
    // times that command was sent); nothing else answered.
    void UseScriptedLine(std::function<std::string(const std::string& command, int sent)> answer) {
        scripted.respond = [this, answer](const std::string& command) -> std::string {
            if (command == "=;") return "J3";
            if (command.rfind("#EW", 0) != 0) return "";
            // The count goes up before the call, so the first send of a command arrives as 1. It
            // is kept by the whole command text, so another address or other data counts
            // separately.
            return answer(command, ++sentCount[command]);
        };
        // The tap stands between the port and the scripted factory to record the writes, and has
        // to be in place before OpenPort.
        tap = std::make_unique<CTappedLinkFactory>(scripted);
        f.model->m_port.SetLinkFactory(tap.get());
        ASSERT_TRUE(f.model->OpenPort("line0"));
    }
    CConfigRestoreStateMachine& Machine() {
        // Created on first use, so a test can load bytes before Run and reach the same machine
        // afterwards. The fixture keeps a plain pointer and does not delete it.
        if (machine == nullptr) machine = CreateConfigRestoreMachine(*f.model);
        return dynamic_cast<CConfigRestoreStateMachine&>(*machine);
    }
    void Run() {
        ASSERT_TRUE(Machine().Start());
        EXPECT_FALSE(Machine().Start());
        ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 600000));
    }
    std::vector<CTappedLinkFactory::Written> Writes() const {
        std::vector<CTappedLinkFactory::Written> writes;
        for (const auto& w : tap->writes)
            if (w.bytes.rfind("#EW", 0) == 0) writes.push_back(w);
        return writes;
    }
    DWORD FinishedResult() const {
        // Exactly one message is expected. Without one, 0xFFFFFFFF comes back, so a missing
        // message cannot pass for success.
        EXPECT_EQ(finished.Count(WM_MACHINE_FINISHED), 1u);
        for (const auto& r : finished.received)
            if (r.msg == WM_MACHINE_FINISHED) return static_cast<DWORD>(r.wParam);
        return 0xFFFFFFFF;
    }

    CModelFixture f;
    CRecordingWindow finished;
    CScriptedLinkFactory scripted;
    std::unique_ptr<CTappedLinkFactory> tap;
    CSimUnitConnection sim{f, tap};
    std::unique_ptr<CJ3Device>& device = sim.device;
    std::map<std::string, int> sentCount;
    IConfigRestoreStateMachine* machine = nullptr;
};

TEST(ConfigRestoreCommandTest, WriteCommandCarriesDataAndChecksum) {
    const std::array<std::uint8_t, 64> ff = [] {
        std::array<std::uint8_t, 64> a{};
        a.fill(0xFF);
        return a;
    }();
    // The header adds 0x40 and the data 64 * 0xFF = 0x3FC0, together 0x4000; the low byte is zero,
    // so the checksum has to wrap to 00.
    EXPECT_EQ(FormatWriteCommand(0x000, ff.data(), 64), "#EW000040" + std::string(128, 'F') + "00;");
    const std::uint8_t bytes[] = {0x01, 0xA0};
    // 0x0F + 0xE0 + 0x02 + 0x01 + 0xA0 = 0x192: checksum 0x6E.
    EXPECT_EQ(FormatWriteCommand(0xFE0, bytes, 2), "#EW0FE00201A06E;");
}

TEST_F(ConfigRestoreTest, FileIsWrittenIntoTheUnitsMemoryThenTheUnitIsReset) {
    UseSimulatedUnit();
    std::array<std::uint8_t, 4096> wanted{};
    // Counts down by 3 modulo 256: FF, FC, F9, with 00 at index 85 and FD at 86. The pattern
    // repeats after 256 bytes, so the command comparison below is what ties a block to its page.
    for (size_t i = 0; i < wanted.size(); ++i) wanted[i] = static_cast<std::uint8_t>(0xFF - i * 3);
    const std::string path = (std::filesystem::temp_directory_path() / "j3-config-restore-test.J3Config").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the reader opens it. Binary mode keeps the CR LF as built.
    std::ofstream(path, std::ios::binary) << ConfigFileText(wanted);
    CConfigurationFileReader reader(*f.model, RestoreSink(&Machine()));
    ASSERT_EQ(reader.ReadConfigurationFile(path), 0u);
    std::filesystem::remove(path);
    // The bytes follow one another without a gap, but a run ends with its 256-byte page: 4096 /
    // 256 = 16. Cut into blocks of 64, these give the 64 writes checked below.
    EXPECT_EQ(Machine().RunCount(), 16u);

    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    const auto unit = device->Memory().Read(0, 4096);
    for (size_t a = 0; a < 4096; ++a) ASSERT_EQ(unit[a], wanted[a]) << a;
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 64u);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(writes[i].bytes, FormatWriteCommand(static_cast<WORD>(i * 64), &wanted[i * 64], 64)) << i;
    EXPECT_EQ(f.model->ProgressRange.Get(), 4096u);
    EXPECT_EQ(f.model->ProgressPosition.Get(), 4096u);
    EXPECT_EQ(tap->Count("TT0;"), 1);
    EXPECT_EQ(tap->Count("#RST;"), 1);
    EXPECT_EQ(tap->CountPrefix("BR"), 0);
    EXPECT_NE(std::find(f.frame.status.begin(), f.frame.status.end(), "Waiting 20 seconds for reset to complete"),
              f.frame.status.end());
    // Found again after the reset, and the unit runs its firmware at the speed it had.
    EXPECT_EQ(device->State(), SimUnitState::Firmware);
    EXPECT_EQ(f.model->m_port.GetSpeed(), 38400u);
}

TEST_F(ConfigRestoreTest, BytesMakeRunsWithinAPageAndOverlapsAreWrittenTwiceInFileOrder) {
    UseSimulatedUnit();
    IConfigRestoreStateMachine& m = Machine();
    m.SetByte(0x0FE, 1);
    m.SetByte(0x0FF, 2);
    m.SetByte(0x100, 3);  // a new page starts a new run
    m.SetByte(0x0FF, 4);  // not following the previous byte
    // This address and the next lie past the 4096 bytes and are dropped. Cut to 16 bits, 0x10000
    // would land on address 0, which the last check looks at.
    m.SetByte(0x1000, 5);
    m.SetByte(0x10000, 6);
    EXPECT_EQ(Machine().RunCount(), 3u);
    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    const std::uint8_t first[] = {1, 2}, second[] = {3}, third[] = {4};
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].bytes, FormatWriteCommand(0x0FE, first, 2));
    EXPECT_EQ(writes[1].bytes, FormatWriteCommand(0x100, second, 1));
    EXPECT_EQ(writes[2].bytes, FormatWriteCommand(0x0FF, third, 1));
    // Index 1 is address 0x0FF: the later run went out last, so its 4 replaces the 2.
    EXPECT_EQ(device->Memory().Read(0x0FE, 3)[1], 4);
    // Counts the bytes to send, not the distinct addresses: 2 + 1 + 1.
    EXPECT_EQ(f.model->ProgressRange.Get(), 4u);
    // Nothing at the start of the memory was touched by the dropped addresses.
    EXPECT_EQ(device->Memory().Read(0, 1)[0], CSimConfigMemory::Default()[0]);
}

TEST_F(ConfigRestoreTest, WithoutRunsTheUnitIsStillResetAndTheSpeedRestored) {
    UseSimulatedUnit();
    Machine().SetByte(0x1000, 1);
    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(f.model->ProgressRange.Get(), 0u);
    EXPECT_EQ(tap->Count("TT0;"), 1);
    EXPECT_EQ(tap->Count("#RST;"), 1);
}

struct ResetSpeedCase {
    DWORD before;
    unsigned after;  // the fault plan's speed after the reset; 0: unchanged
    // The speed command expected after the reset, or null when none may be sent.
    const char* request;
};

class ConfigRestoreSpeedTest : public ConfigRestoreTest, public ::testing::WithParamInterface<ResetSpeedCase> {};

TEST_P(ConfigRestoreSpeedTest, UnitComingBackAtAnotherSpeedIsAskedBack) {
    const ResetSpeedCase& c = GetParam();
    SimFaultPlan faults;
    faults.resetSpeed = c.after;
    SimDeviceOptions options;
    options.startSpeed = c.before;
    UseSimulatedUnit(faults, options);
    Machine().SetByte(0x010, 0x42);
    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    EXPECT_EQ(device->Memory().Read(0x010, 1)[0], 0x42);
    if (c.request == nullptr) {
        EXPECT_EQ(tap->CountPrefix("BR"), 0);
    } else {
        ASSERT_EQ(tap->CountPrefix("BR"), 1);
        // The request has to close the run and go out at the speed the unit came back with, not at
        // the one being asked for.
        const auto& last = tap->writes.back();
        EXPECT_EQ(last.bytes, c.request);
        EXPECT_EQ(last.speed, c.after);
    }
    EXPECT_EQ(f.model->m_port.GetSpeed(), c.before);
    // Lets the loop run on so that the unit can act on the request before its own speed is read.
    f.loop.RunFor(100);
    EXPECT_EQ(device->Speed(), c.before);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ConfigRestoreSpeedTest,
                         ::testing::Values(ResetSpeedCase{38400, 0, nullptr}, ResetSpeedCase{38400, 38400, nullptr},
                                           ResetSpeedCase{38400, 19200, "BR3;"}, ResetSpeedCase{9600, 4800, "BR1;"}),
                         [](const auto& info) {
                             const ResetSpeedCase& c = info.param;
                             return std::to_string(c.before) + "BackAt" +
                                    (c.after == 0 ? std::string("TheSameSpeed") : std::to_string(c.after));
                         });

TEST_F(ConfigRestoreTest, AnswerWithWrongChecksumIsDroppedAndTheWriteRepeated) {
    UseScriptedLine([](const std::string& command, int sent) {
        std::string answer = WriteAnswer(command);
        // Position 9 is the first checksum digit, right behind the nine echoed characters. For one
        // byte at 0x200 the header adds up to 3, so the good FD becomes 0D.
        if (sent == 1) answer[9] = answer[9] == '0' ? '1' : '0';
        return answer;
    });
    Machine().SetByte(0x200, 0x55);
    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    const auto writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, writes[1].bytes);
    // The bad answer counts as silence: the same command goes out again after the full two-second
    // wait.
    EXPECT_EQ(writes[1].tick - writes[0].tick, 2000u);
    EXPECT_EQ(scripted.current->writes.back(), "=;");
}

TEST_F(ConfigRestoreTest, StatusLineBeforeTheAnswerIsSkippedButNotStrayCharacters) {
    UseScriptedLine([](const std::string& command, int) {
        if (command.substr(3, 4) == "0000") return "STAT OK TEMP 41C BRT 80%\r\n" + WriteAnswer(command);
        return "x" + WriteAnswer(command);  // not after a line end: refused every time
    });
    Machine().SetByte(0x000, 1);
    Machine().SetByte(0x100, 2);
    Run();
    EXPECT_EQ(FinishedResult(), J3_E_NO_WRITE_EEPROM_RESPONSE);
    const auto writes = Writes();
    // One write for the first run, then ten for the second: its first send and nine resends.
    ASSERT_EQ(writes.size(), 1u + 10u);
    EXPECT_EQ(writes[1].bytes.substr(0, 9), "#EW010001");
}

TEST_F(ConfigRestoreTest, AnswersInLowerCaseAreTaken) {
    UseScriptedLine([](const std::string& command, int) {
        std::string answer = WriteAnswer(command);
        for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return answer;
    });
    // 64 bytes ending with a page make one run and one block. The answer is #EW03C040FD; before
    // lowering, with letters in the prefix, the address and the checksum.
    for (DWORD a = 0x3C0; a < 0x400; ++a) Machine().SetByte(a, 0xA5);
    Run();
    EXPECT_EQ(FinishedResult(), 0u);
    EXPECT_EQ(Writes().size(), 1u);
}

// The resends are shared by the blocks of one run and start afresh with the next run; a
// failure skips the reset.
class ConfigRestoreRetryTest : public ConfigRestoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigRestoreRetryTest, TenthSilenceInARunEndsTheRestore) {
    const int firstBlockSilences = GetParam();
    UseScriptedLine([&](const std::string& command, int sent) {
        const unsigned address = static_cast<unsigned>(std::stoul(command.substr(3, 4), nullptr, 16));
        // Sends count from 1, so the block at address 0 stays silent for the given number of sends
        // and the other blocks for one.
        return sent <= (address == 0 ? firstBlockSilences : 1) ? std::string() : WriteAnswer(command);
    });
    for (DWORD a = 0; a < 0x200; ++a) Machine().SetByte(a, 0);  // two runs of four blocks
    Run();
    if (firstBlockSilences + 3 >= 10) {
        EXPECT_EQ(FinishedResult(), J3_E_NO_WRITE_EEPROM_RESPONSE);
        // With 7, the first block takes 8 sends and the next two take 2 each; the fourth block's
        // first send then meets the tenth silence.
        EXPECT_EQ(Writes().size(), 8u + 2u + 2u + 1u);
        EXPECT_EQ(tap->Count("#RST;"), 0);
    } else {
        EXPECT_EQ(FinishedResult(), 0u);
        // With 6, the first run has 4 blocks and 6 + 3 = 9 resends, just under the limit; the
        // second has 4 blocks and 4 resends on a fresh count.
        EXPECT_EQ(Writes().size(), (4u + 9u) + (4u + 4u));
        EXPECT_EQ(tap->Count("#RST;"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Silences, ConfigRestoreRetryTest, ::testing::Values(6, 7),
                         ::testing::PrintToStringParamName());

TEST_F(ConfigRestoreTest, CancelDuringTheWritesSkipsTheReset) {
    UseScriptedLine([](const std::string&, int) { return std::string(); });
    Machine().SetByte(0x010, 1);
    ASSERT_TRUE(Machine().Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return !Writes().empty(); }, 10000));
    EXPECT_TRUE(machine->Cancel());
    // Even a valid answer to the pending write, delivered after Cancel, leaves the result at
    // cancelled and the reset unsent.
    scripted.current->Deliver(WriteAnswer(Writes().front().bytes));
    ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 60000));
    EXPECT_EQ(FinishedResult(), DWORD{ERROR_CANCELLED});
    EXPECT_EQ(tap->Count("#RST;"), 0);
}

TEST_F(ConfigRestoreTest, SilentUnitFailsTheFirstSpeedSearch) {
    UseScriptedLine([](const std::string&, int) { return std::string(); });
    // Clearing the handler of the open link silences the =; poll too, which the script would still
    // answer.
    scripted.current->respond = nullptr;
    Machine().SetByte(0, 1);
    Run();
    EXPECT_EQ(FinishedResult(), J3_E_NO_RESPONSE_AFTER_RESET);
    EXPECT_EQ(tap->Count("TT0;"), 0);
    EXPECT_TRUE(Writes().empty());
}

}  // namespace
