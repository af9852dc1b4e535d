/*
 * Sends command text to a simulated unit at a chosen host speed and compares the bytes that come
 * back. Each test calls Start first for a fresh unit; where the text terminal's own output would
 * mix with the answers, TT0; goes out before the commands under test. Time is virtual, so timers
 * fire only while the loop runs: Ask gives 50 ms by default, and tests of slower behaviour run the
 * loop themselves. Heard empties the recorder, so a check sees only what arrived since the last
 * take.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SimFixture.h"
#include "sim/ConfigMemory.h"
#include "sim/RunningFirmware.h"

namespace {

// The four speeds that BR0; to BR3; select, in that order.
constexpr DWORD kSpeeds[] = {4800, 9600, 19200, 38400};

class FirmwareTest : public CSimFixture {};

// Two upper-case digits per byte, the form in which the unit sends memory data, so the result can
// be compared with an answer directly.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    // Room for two digits and the terminating zero that snprintf adds.
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

TEST_F(FirmwareTest, IdentityOnlyAtTheUnitsSpeed) {
    // The text terminal can stay on here: four questions of 50 ms take 200 ms, well before the
    // first chatter about a second after the start.
    for (DWORD unit : kSpeeds) {
        SimDeviceOptions options;
        options.startSpeed = unit;
        Start(options);
        for (DWORD host : kSpeeds) {
            const std::string heard = Ask("=;", host);
            if (host == unit) {
                EXPECT_EQ(heard, "J3") << unit;
            } else {
                // Garbage or nothing, and never a "3" that would end the host's poll.
                EXPECT_EQ(heard.find('3'), std::string::npos) << "unit " << unit << " host " << host << ": " << heard;
            }
        }
    }
}

TEST_F(FirmwareTest, CommandsAreFoundBehindGarbage) {
    struct Case {
        const char* garbage;
        const char* command;
        const char* answer;
    };
    // The last two rows hold a stray '#', which also begins the longer commands. In the third the
    // unit receives "##RVM;" and must still find the command in it.
    const Case cases[] = {
        {"\xE6\x98~x\x80", "=;", "J3"},
        {"#\x98\x1E", "AI;", "AI0;"},
        {"\xF8#", "#RVM;", "#RVM01.35;"},
    };
    for (const Case& c : cases) {
        Start();
        Ask("TT0;");
        EXPECT_EQ(Ask(std::string(c.garbage) + c.command), c.answer) << c.command;
    }
    // What a speed search leaves in the unit's buffer before it reaches the right speed.
    Start();
    // At 9600 into a unit at 38400 this arrives as garbage. No virtual time passes before the next
    // question, so the unit gets no pause in which to forget it.
    Send("=;=;=;=;", 9600);
    EXPECT_EQ(Ask("=;", 38400), "J3");
}

TEST_F(FirmwareTest, OtherIdentitiesAreAnsweredAsGiven) {
    for (const char* identity : {"MV3", "R6-3", "j3"}) {
        SimDeviceOptions options;
        options.identity = identity;
        Start(options);
        // Compared as a whole, so a changed letter case or an added terminator would fail.
        EXPECT_EQ(Ask("=;"), identity);
    }
}

TEST_F(FirmwareTest, TextTerminalChattersUntilSwitchedOff) {
    Start();
    // The text comes about once a second, so 3500 ms holds three of them and ends half a second
    // clear of the fourth.
    m_loop.RunFor(3500);
    const std::string chatter = Heard();
    EXPECT_EQ(chatter, std::string(kSimChatterText) + std::string(kSimChatterText) + std::string(kSimChatterText));
    Send("TT0;");
    m_loop.RunFor(5000);
    EXPECT_EQ(Heard(), "");
    Send("TT1;");
    // One second brings exactly one text, so the five silent seconds leave no backlog behind.
    m_loop.RunFor(1000);
    EXPECT_EQ(Heard(), kSimChatterText);
}

TEST_F(FirmwareTest, RevisionAnswersFollowTheRevisionsAndTheSvga) {
    struct Case {
        const char* what;
        // A revision is an integer in hundredths: 135 is reported as 01.35 and 109 as 01.09.
        WORD mcu;
        bool svga;
        const char* command;
        const char* answer;
    };
    // SVGA and FPGA revisions are answered only with an SVGA present and an mcu revision of at
    // least 110; otherwise the unit stays silent, shown as an empty answer. FPGA slots run from 0
    // to 4, and slot 5 gets "?;" instead of silence.
    const Case cases[] = {
        {"mcu", 135, true, "#RVM;", "#RVM01.35;"},
        {"svga", 135, true, "#RVS;", "#RVS02.10;"},
        {"fpga 0", 135, true, "#RVF00;", "#RVF0001.01;"},
        {"fpga 4", 135, true, "#RVF04;", "#RVF0401.05;"},
        {"fpga 5 does not exist", 135, true, "#RVF05;", "?;"},
        {"old mcu still answers", 109, true, "#RVM;", "#RVM01.09;"},
        {"old mcu: no svga", 109, true, "#RVS;", ""},
        {"old mcu: no fpga", 109, true, "#RVF02;", ""},
        {"mcu 01.10 has svga", 110, true, "#RVS;", "#RVS02.10;"},
        {"no svga", 135, false, "#RVS;", ""},
        {"no svga: no fpga", 135, false, "#RVF01;", ""},
    };
    for (const Case& c : cases) {
        SimRevisions revisions;
        revisions.mcu = c.mcu;
        revisions.svgaPresent = c.svga;
        Start({}, revisions);
        Ask("TT0;");
        // Two seconds instead of the usual 50 ms, so a row that expects silence also catches a
        // late answer.
        EXPECT_EQ(Ask(c.command, 38400, 2000), c.answer) << c.what;
    }
}

TEST_F(FirmwareTest, MemoryReadAnswersWithDataAndChecksum) {
    Start();
    Ask("TT0;");
    const auto memory = CSimConfigMemory::Default();
    struct Case {
        // "#ER", four address digits, two count digits and a checksum that brings the sum of the
        // bytes to a multiple of 256. For address 0x040: 0x00 + 0x40 + 0x40 + 0x80 = 0x100.
        const char* command;
        unsigned address;
    };
    // The command's digits may be of either case; the answer is upper case.
    for (const Case c : {Case{"#ER000040C0;", 0x000}, Case{"#ER00404080;", 0x040}, Case{"#ER0fc040f1;", 0xFC0}}) {
        const std::string answer = Ask(c.command);
        // 12 characters of frame ("#ER", address, count, checksum and ';') around 64 bytes as 128
        // digits. It has to hold before the substr calls below, which throw when they start past
        // the end.
        ASSERT_EQ(answer.size(), 12u + 128u) << c.command;
        char head[16];
        std::snprintf(head, sizeof head, "#ER%04X40", c.address);
        EXPECT_EQ(answer.substr(0, 9), head);
        EXPECT_EQ(answer.substr(9, 128), Hex(memory.data() + c.address, 64));
        unsigned sum = 0;
        // Starts behind "#ER" and adds 68 pairs: two address bytes, the count, 64 data bytes and
        // the checksum. The last pair begins at index 137, which leaves the ';' at 139 out.
        for (std::size_t i = 3; i + 1 < answer.size(); i += 2) sum += std::stoul(answer.substr(i, 2), nullptr, 16);
        EXPECT_EQ(sum % 256, 0u) << answer;
        EXPECT_EQ(answer.back(), ';');
    }
}

// The second, third and fourth commands carry a right checksum, so another rule has to refuse
// them. For "#ER0FC140F0;" the bytes add up to 0x200, but 0xFC1 + 0x40 = 0x1001 goes one byte past
// the 4096 bytes of memory.
TEST_F(FirmwareTest, MalformedMemoryReadsGetNoAnswer) {
    Start();
    Ask("TT0;");
    // Bad checksum, 65 bytes, past the end, no bytes, a digit too many, not hexadecimal.
    for (const char* command :
         {"#ER000040C1;", "#ER000041BF;", "#ER0FC140F0;", "#ER00000000;", "#ER0000400C0;", "#ER00GG40C0;"}) {
        EXPECT_EQ(Ask(command), "") << command;
    }
}

TEST_F(FirmwareTest, MemoryWriteIsAcknowledgedAndStored) {
    Start();
    Ask("TT0;");
    const std::string ffs(128, 'F');
    // The count and the data cancel out: 0x40 + 64 x 0xFF = 64 x 0x100, so the checksum is 00. The
    // acknowledgement repeats only address and count, and therefore has a checksum of its own, C0.
    EXPECT_EQ(Ask("#EW000040" + ffs + "00;"), "#EW000040C0;");
    EXPECT_EQ(Ask("#ER000040C0;"), "#ER000040" + ffs + "00;");
    // A short write in the last page, lower-case digits: 0x0F + 0xFE + 0x02 + 0xab + 0xcd = 0x287.
    EXPECT_EQ(Ask("#EW0ffe02abcd79;"), "#EW0FFE02F1;");
    // Data starts at index 9, after "#ER", address and count. These two bytes are the last of the
    // memory, 0xFFE and 0xFFF.
    EXPECT_EQ(Ask("#ER0FFE02F1;").substr(9, 4), "ABCD");
}

TEST_F(FirmwareTest, MemoryWriteWithABadChecksumChangesNothing) {
    Start();
    Ask("TT0;");
    const std::string ffs(128, 'F');
    EXPECT_EQ(Ask("#EW000040" + ffs + "01;"), "");
    EXPECT_EQ(Ask("#EW000040" + ffs.substr(2) + "00;"), "");  // one data byte short
    const auto memory = CSimConfigMemory::Default();
    // Silence alone would not prove that nothing was stored, so the page is read back and compared
    // with the default content.
    EXPECT_EQ(Ask("#ER000040C0;").substr(9, 128), Hex(memory.data(), 64));
}

TEST_F(FirmwareTest, SpeedCommandMovesTheUnitShortlyAfter) {
    for (int n = 0; n < 4; ++n) {
        Start();
        Ask("TT0;");
        // Each step doubles the speed: BR0; gives 4800 and BR3; gives 4800 x 8 = 38400.
        const DWORD speed = 4800u << n;
        Send("BR" + std::to_string(n) + ";");
        EXPECT_EQ(m_device->Speed(), 38400u) << "changes only after the command has gone by";
        m_loop.RunFor(50);
        EXPECT_EQ(m_device->Speed(), speed);
        EXPECT_EQ(Ask("=;", speed), "J3");
        // BR3; leaves the unit at 38400, where the identity is rightly heard. At the other speeds
        // garbage may still come back, so the check only rules out "J3".
        if (speed != 38400) {
            EXPECT_EQ(Ask("=;", 38400).find("J3"), std::string::npos);
        }
    }
}

// The host pauses with a blocking sleep after "BRn;", which under the virtual clock runs no timer.
TEST_F(FirmwareTest, SpeedChangeIsInPlaceAfterAHostsBlockingPause) {
    Start();
    Ask("TT0;");
    Send("BR2;");
    // The loop does not run again in this test, so the new speed must be in force when the next
    // bytes reach the unit, and the answer must come during Send.
    m_loop.Sleep(50);
    Heard();
    Send("=;", 19200);
    EXPECT_EQ(Heard(), "J3");
}

TEST_F(FirmwareTest, ResetIsSilentThenTheFirmwareRunsAgain) {
    Start();
    Ask("TT0;");
    Send("#RST;");
    EXPECT_EQ(m_device->State(), SimUnitState::Resetting);
    // Silence for 2900 ms and running firmware 200 ms later place the end of the reset between
    // 2900 and 3100 ms.
    EXPECT_EQ(Ask("=;", 38400, 2900), "");
    m_loop.RunFor(200);
    EXPECT_EQ(m_device->State(), SimUnitState::Firmware);
    EXPECT_EQ(Ask("=;"), "J3");
    // The text terminal is on again after a reset.
    m_loop.RunFor(1000);
    EXPECT_NE(Heard().find(kSimChatterText), std::string::npos);
}

// A passthru that ends returns to the firmware as it was; a reset restarts it.
TEST_F(FirmwareTest, EndOfAPassthruKeepsTheFirmwaresStateAResetDoesNot) {
    SimFaultPlan plan;
    std::string error;
    // 4800 differs from the 38400 of a fresh unit and from the 19200 that BR2; sets, so the speed
    // afterwards tells a restart from a return.
    ASSERT_TRUE(plan.Parse("reset-speed=4800", error)) << error;
    for (bool restart : {false, true}) {
        Start({}, {}, plan);
        Ask("TT0;BR2;");
        m_loop.RunFor(50);
        if (restart) {
            m_device->Reset(100);
        } else {
            m_device->EndPassthru(100);
        }
        EXPECT_EQ(m_device->State(), SimUnitState::Resetting);
        // Long enough to pass the 100 ms of silence and too short for a chatter, so ChatterOn is
        // asked instead of listening for the text.
        m_loop.RunFor(150);
        EXPECT_EQ(m_device->Speed(), restart ? 4800u : 19200u) << restart;
        EXPECT_EQ(m_device->ChatterOn(), restart) << restart;
    }
}

TEST_F(FirmwareTest, UnknownCommandsGetAShortError) {
    Start();
    Ask("TT0;");
    EXPECT_EQ(Ask("XYZ;"), "?;");
    EXPECT_EQ(Ask("IF;"), "?;") << "no transceiver status unless the unit reports AI2";
    // A known command straight after two errors shows that nothing of them is left in front of it.
    EXPECT_EQ(Ask("AI;"), "AI0;");
}

TEST_F(FirmwareTest, TransceiverQueryWithAi2) {
    SimDeviceOptions options;
    // This one option changes both answers: AI; reports 2 instead of 0, and IF; gives the
    // transceiver text instead of "?;".
    options.ai2 = true;
    Start(options);
    Ask("TT0;");
    EXPECT_EQ(Ask("AI;"), "AI2;");
    EXPECT_EQ(Ask("IF;"), kSimTransceiverInfo);
}

TEST_F(FirmwareTest, LinePacingTakesTheWireTime) {
    SimDeviceOptions options;
    options.lineRate = true;
    options.startSpeed = 4800;
    Start(options);
    Ask("TT0;", 4800);
    // 10 bits a byte: 140 bytes at 4800 bit/s take 291 ms.
    const DWORD start = GetTickCount();
    Send("#ER000040C0;", 4800);
    std::string heard;
    m_loop.RunUntil(
        [&] {
            // Heard empties the recorder, so the pieces are collected here until the whole answer
            // is in. The 5000 ms limit ends the wait if it never is.
            heard += Heard();
            return heard.size() >= 140;
        },
        5000);
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(heard.size(), 140u);
    EXPECT_GE(took, 280u);
    // The command's own 12 bytes would add 25 ms and give about 316 ms, so the upper bound also
    // shows that only the answer is paced.
    EXPECT_LE(took, 310u);
}

}  // namespace
