/*
 * Runs the machine that reads the unit's 4096 bytes in 64 blocks of 64, and checks the commands
 * sent, the bytes kept and the result posted at the end. Run creates the machine, starts it and
 * turns the loop until it is done; the test then looks at GetData, FinishedResult and the reads
 * recorded by the tap. The far end is a simulated unit, or a scripted line that builds its answers
 * from the fixture's memory array and can spoil or withhold them. In commands and answers alike,
 * the checksum brings the sum of the bytes to zero modulo 256.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "files/ConfigurationFile.h"
#include "machines/ConfigRestoreStateMachine.h"
#include "machines/ConfigSaveStateMachine.h"
#include "sim/SimDevice.h"
#include "sim/SimLink.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "support/SimUnitConnection.h"
#include "support/TappedLink.h"
#include "text/Format.h"
#include "text/MessageTable.h"

namespace {

// The mask lets a caller pass 0x100 for a checksum and get 00 rather than three digits.
std::string Hex2(unsigned v) { return Format("%02X", v & 0xFF); }

// The unit's answer to a read command for `count` bytes of `memory` at `address`.
std::string ReadAnswer(const std::array<std::uint8_t, 4096>& memory, unsigned address, unsigned count) {
    std::string answer = Format("#ER%04X%02X", address, count);
    // The checksum covers address, count and data. For the bytes 05 and 12 at address 0 the sum is
    // 02 + 05 + 12 = 19 in hexadecimal, which gives #ER0000020512E7;.
    unsigned sum = (address >> 8) + (address & 0xFF) + count;
    for (unsigned i = 0; i < count; ++i) {
        answer += Hex2(memory[address + i]);
        sum += memory[address + i];
    }
    return answer + Hex2(0x100 - (sum & 0xFF)) + ";";
}

bool ParseRead(const std::string& command, unsigned& address, unsigned& count) {
    // Twelve characters are #ER, four address digits, two count digits, two checksum digits and
    // the semicolon. On false both outputs are left as they were.
    if (command.rfind("#ER", 0) != 0 || command.size() != 12) return false;
    address = static_cast<unsigned>(std::stoul(command.substr(3, 4), nullptr, 16));
    count = static_cast<unsigned>(std::stoul(command.substr(7, 2), nullptr, 16));
    return true;
}

class ConfigSaveTest : public ::testing::Test {
protected:
    ConfigSaveTest() {
        f.model->MachineFinished.Subscribe(finished.GetHwnd());
        // The pattern starts 05, 12, 1F, so a byte stored one place off does not match. The
        // scripted answers are built from this array; the simulated unit has a memory of its own.
        for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    ~ConfigSaveTest() override {
        f.model->MachineFinished.Unsubscribe(finished.GetHwnd());
        f.model->m_port.Close();
        f.model->m_port.SetLinkFactory(nullptr);
    }

    // The simulated unit, found by the contact machine first as the desktop does.
    void UseSimulatedUnit() {
        sim.Connect();
        ASSERT_EQ(f.Contact().m_result.Code(), 0u);
    }
    // A scripted line: answers "=;" with "J3", and read commands through `answer`.
    void UseScriptedLine(std::function<std::string(unsigned address, unsigned count, int sent)> answer) {
        scripted.respond = [this, answer](const std::string& command) -> std::string {
            if (command == "=;") return "J3";
            unsigned address = 0, count = 0;
            if (!ParseRead(command, address, count)) return "";
            // Counted per command and starting at 1, so a script can treat the first send of a
            // block differently from its repeats.
            return answer(address, count, ++sentCount[command]);
        };
        tap = std::make_unique<CTappedLinkFactory>(scripted);
        f.model->m_port.SetLinkFactory(tap.get());
        ASSERT_TRUE(f.model->OpenPort("line0"));
    }
    CConfigSaveStateMachine& Run() {
        // Makes a new machine on each call. The checks are EXPECT because ASSERT cannot be used in
        // a function that returns a value. The machine stays readable after it has finished, which
        // the callers rely on for GetData.
        machine = CreateConfigSaveMachine(*f.model);
        EXPECT_NE(machine, nullptr);
        EXPECT_TRUE(machine->Start());
        EXPECT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 600000));
        return dynamic_cast<CConfigSaveStateMachine&>(*machine);
    }
    std::vector<CTappedLinkFactory::Written> Reads() const {
        std::vector<CTappedLinkFactory::Written> reads;
        for (const auto& w : tap->writes)
            if (w.bytes.rfind("#ER", 0) == 0) reads.push_back(w);
        return reads;
    }
    DWORD FinishedResult() const {
        EXPECT_EQ(finished.Count(WM_MACHINE_FINISHED), 1u);
        for (const auto& r : finished.received)
            if (r.msg == WM_MACHINE_FINISHED) return static_cast<DWORD>(r.wParam);
        return 0xFFFFFFFF;
    }

    CModelFixture f;
    CRecordingWindow finished;
    std::array<std::uint8_t, 4096> memory{};
    CScriptedLinkFactory scripted;
    std::unique_ptr<CTappedLinkFactory> tap;
    CSimUnitConnection sim{f, tap};
    std::unique_ptr<CJ3Device>& device = sim.device;
    std::map<std::string, int> sentCount;
    IConfigSaveStateMachine* machine = nullptr;
};

TEST(ConfigSaveCommandTest, ReadCommandsCarryTheirChecksum) {
    EXPECT_EQ(FormatReadCommand(0x000, 0x40), "#ER000040C0;");
    EXPECT_EQ(FormatReadCommand(0x040, 0x40), "#ER00404080;");
    EXPECT_EQ(FormatReadCommand(0x080, 0x40), "#ER00804040;");
    EXPECT_EQ(FormatReadCommand(0xFC0, 0x40), "#ER0FC040F1;");
    // C0 + 40 = 100 in hexadecimal: the low byte is zero, so the checksum has to be 00.
    EXPECT_EQ(FormatReadCommand(0x0C0, 0x40), "#ER00C04000;");
}

TEST_F(ConfigSaveTest, SimulatedUnitsMemoryIsReadAndWrittenToTheFile) {
    UseSimulatedUnit();
    CModel& m = *f.model;
    f.model->SerialNumber.Set(1234);
    CConfigSaveStateMachine& save = Run();
    EXPECT_EQ(FinishedResult(), 0u);
    EXPECT_EQ(save.m_result.Code(), 0u);
    const auto reads = Reads();
    ASSERT_EQ(reads.size(), 64u);
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(reads[i].bytes, FormatReadCommand(static_cast<WORD>(i * 64), 64));
    EXPECT_EQ(m.ProgressRange.Get(), 4096u);
    EXPECT_EQ(m.ProgressPosition.Get(), 4096u);
    // The last answer, then the pause that lets the progress bar show its end.
    EXPECT_GE(GetTickCount() - reads.back().tick, 700u);
    EXPECT_LT(GetTickCount() - reads.back().tick, 800u);

    const auto unit = device->Memory().Read(0, 4096);
    for (WORD a = 0; a < 4096; ++a) ASSERT_EQ(*save.GetData(a), unit[a]) << a;
    // 0x1000 is the first address past the 4096 bytes and has to give null instead of a pointer.
    EXPECT_EQ(save.GetData(0x1000), nullptr);

    const std::string path = (std::filesystem::temp_directory_path() / "j3-config-save-test.J3Config").string();
    ASSERT_TRUE(WriteConfigurationFile(m, path, ConfigSaveTime{}, SavedImage(save)).Succeeded());
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    std::string firstLine = "MEM2 00 00 20 ";
    for (unsigned i = 0; i < 32; ++i) firstLine += Hex2(unit[i]);
    // The line ends on both sides make this match a whole line and not a part of one.
    EXPECT_NE(text.find("\r\n" + firstLine + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nJ3 Serial Number = 01234\r\n"), std::string::npos);
}

TEST_F(ConfigSaveTest, ProgressRisesByOneBlockPerAnswer) {
    UseScriptedLine([&](unsigned a, unsigned c, int) { return ReadAnswer(memory, a, c); });
    std::vector<DWORD> positions;
    CRecordingWindow progress;
    progress.onMessage = [&](UINT, WPARAM, LPARAM) { positions.push_back(f.model->ProgressPosition.Get()); };
    f.model->ProgressPosition.Subscribe(progress.GetHwnd());
    positions.clear();
    Run();
    // The window is local to this test while the model belongs to the fixture and outlives it, so
    // the subscription has to end here.
    f.model->ProgressPosition.Unsubscribe(progress.GetHwnd());
    // A starting 0 and one step for each of the 64 answers make 65 values, the last being 64 * 64
    // = 4096.
    ASSERT_EQ(positions.size(), 65u);
    for (size_t i = 0; i < positions.size(); ++i) EXPECT_EQ(positions[i], 64u * i);
    EXPECT_EQ(FinishedResult(), 0u);
}

// An answer to the first read that must be dropped, or taken.
struct AnswerCase {
    const char* name;
    std::string (*first)(const std::string& good);
    bool accepted;
};

// OneDigitTooMany and NotHex change the data right behind the nine header characters: the first
// inserts a digit, the second replaces one with G.
const AnswerCase kAnswers[] = {
    {"OtherAddress", [](const std::string& g) { return "#ER0040" + g.substr(7); }, false},
    {"WrongChecksum",
     [](const std::string& g) {
         std::string a = g;
         // The last character is the semicolon, so size - 2 is the second checksum digit; any
         // other digit there spoils the sum.
         a[a.size() - 2] = a[a.size() - 2] == '0' ? '1' : '0';
         return a;
     },
     false},
    {"OneDigitTooMany", [](const std::string& g) { return g.substr(0, 9) + "0" + g.substr(9); }, false},
    {"NotHex", [](const std::string& g) { return g.substr(0, 9) + "G" + g.substr(10); }, false},
    {"LowerCase",
     [](const std::string& g) {
         std::string a = g;
         for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
         return a;
     },
     true},
};

class ConfigSaveAnswerTest : public ConfigSaveTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfigSaveAnswerTest, BadAnswerIsDroppedAndTheReadRepeatedAfterTwoSeconds) {
    const AnswerCase& c = GetParam();
    memory[5] = 0xAB;
    UseScriptedLine([&](unsigned a, unsigned n, int sent) {
        const std::string good = ReadAnswer(memory, a, n);
        // The altered answer goes to the first send for address 0 alone. Its repeat and the other
        // 63 blocks get good answers, so the run succeeds in all cases, with 65 reads instead of
        // 64 when the first answer was dropped.
        return a == 0 && sent == 1 ? c.first(good) : good;
    });
    CConfigSaveStateMachine& save = Run();
    EXPECT_EQ(FinishedResult(), 0u);
    const auto reads = Reads();
    ASSERT_EQ(reads.size(), c.accepted ? 64u : 65u);
    if (!c.accepted) {
        EXPECT_EQ(reads[1].bytes, reads[0].bytes);
        EXPECT_EQ(reads[1].tick - reads[0].tick, 2000u);
    }
    // A dropped answer must leave none of its bytes behind, so the whole memory is compared in
    // those cases too.
    for (WORD a = 0; a < 4096; ++a) ASSERT_EQ(*save.GetData(a), memory[a]) << a;
}

INSTANTIATE_TEST_SUITE_P(Answers, ConfigSaveAnswerTest, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigSaveRetryTest : public ConfigSaveTest, public ::testing::WithParamInterface<int> {};

// The resends are counted over the whole region, not per block.
TEST_P(ConfigSaveRetryTest, TenthSilenceInTheRegionEndsTheRun) {
    const int silentBlocks = GetParam();
    UseScriptedLine([&](unsigned a, unsigned n, int sent) {
        return static_cast<int>(a / 64) < silentBlocks && sent == 1 ? std::string() : ReadAnswer(memory, a, n);
    });
    Run();
    const DWORD expected = silentBlocks >= 10 ? J3_E_NO_READ_EEPROM_RESPONSE : 0;
    EXPECT_EQ(FinishedResult(), expected);
    // With 10, nine blocks take two sends and the tenth block's first send meets the last silence
    // allowed: 10 + 9 = 19 reads. With 9, the run completes with 64 + 9 = 73.
    EXPECT_EQ(Reads().size(), silentBlocks >= 10 ? 10u + 9u : 64u + static_cast<size_t>(silentBlocks));
}

INSTANTIATE_TEST_SUITE_P(Silences, ConfigSaveRetryTest, ::testing::Values(9, 10), ::testing::PrintToStringParamName());

class ConfigSaveCancelTest : public ConfigSaveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ConfigSaveCancelTest, CancelEndsTheRunAtTheNextSend) {
    const bool answerArrives = GetParam();
    UseScriptedLine([](unsigned, unsigned, int) { return std::string(); });
    machine = CreateConfigSaveMachine(*f.model);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return !Reads().empty(); }, 10000));
    EXPECT_FALSE(machine->Start());
    const DWORD sent = Reads().front().tick;
    // Cancel does not finish the run by itself. An answer ends it before the two-second wait is
    // over, silence ends it when the wait runs out, and in neither case does another read go out.
    EXPECT_TRUE(machine->Cancel());
    if (answerArrives) scripted.current->Deliver(ReadAnswer(memory, 0, 64));
    ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 60000));
    EXPECT_EQ(FinishedResult(), DWORD{ERROR_CANCELLED});
    EXPECT_EQ(Reads().size(), 1u);
    if (answerArrives) {
        EXPECT_LT(GetTickCount() - sent, 2000u);
    } else {
        EXPECT_EQ(GetTickCount() - sent, 2000u);
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerOrSilence, ConfigSaveCancelTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Answer" : "Silence"); });

TEST_F(ConfigSaveTest, SilentUnitFailsTheSpeedSearch) {
    UseScriptedLine([](unsigned, unsigned, int) { return std::string(); });
    // Clearing the handler of the open link silences =; as well, which the script would have
    // answered.
    scripted.current->respond = nullptr;
    Run();
    EXPECT_EQ(FinishedResult(), J3_E_NO_RESPONSE_AFTER_RESET);
    EXPECT_TRUE(Reads().empty());
    // Unlike the contact machine, which polls until it is closed, this search gives up, here after
    // 80 polls.
    EXPECT_EQ(tap->Count("=;"), 80);
}

TEST_F(ConfigSaveTest, ClosedPortEndsTheRunWithTheSystemCode) {
    // Neither far end is set up, so the port has not been opened. The result has to differ from
    // that of a search which found nobody.
    machine = CreateConfigSaveMachine(*f.model);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(f.loop.RunUntil([&] { return machine->IsFinished() != FALSE; }, 10000));
    const DWORD result = FinishedResult();
    EXPECT_NE(result, 0u);
    EXPECT_NE(result, J3_E_NO_RESPONSE_AFTER_RESET);
}

// After a restore the unit runs again with its text terminal on; at 4800 bit/s its status
// lines come before many of the 64 answers.
TEST_F(ConfigSaveTest, StatusLinesOfTheTextTerminalBeforeAnAnswerAreSkipped) {
    SimDeviceOptions options;
    options.lineRate = true;
    options.startSpeed = 4800;
    // Attached without a contact run, because that run sends TT0; and leaves the status lines off,
    // and the save has to cope with them on.
    sim.Attach(options);
    ASSERT_TRUE(f.model->OpenPort("sim0"));
    f.model->SetPortSpeed(4800);
    // Without status lines the test would pass and show nothing, so their presence is checked
    // first.
    ASSERT_TRUE(device->ChatterOn());
    CConfigSaveStateMachine& save = Run();
    EXPECT_EQ(FinishedResult(), 0u);
    // 64 reads for 64 blocks: no status line cost a repeat.
    EXPECT_EQ(Reads().size(), 64u);
    const auto unit = device->Memory().Read(0, 4096);
    for (WORD a = 0; a < 4096; ++a) ASSERT_EQ(*save.GetData(a), unit[a]) << a;
}

}  // namespace
