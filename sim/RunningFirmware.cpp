#include "sim/RunningFirmware.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/Window.h"
#include "sim/ScreenBitmap.h"
#include "sim/SimDevice.h"

namespace {

// Bytes after a pause this long start a new command: a unit forgets a half-received line.
constexpr DWORD kLineIdleMs = 500;
// Longest command kept (a 64-byte "#EW" is 140 characters); garbage beyond it is dropped.
constexpr std::size_t kMaxLine = 300;

std::optional<unsigned> HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

// Two hexadecimal digits at position `at`, either case.
std::optional<std::uint8_t> HexByte(std::string_view text, std::size_t at) {
    if (at + 2 > text.size()) return std::nullopt;
    auto high = HexDigit(text[at]);
    auto low = HexDigit(text[at + 1]);
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

std::string Hex2(unsigned value) {
    char buffer[3];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
    return buffer;
}

std::string Hex4(unsigned value) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
    return buffer;
}

// Where a command starts in a line that may carry garbage in front of it.
// Letter commands are looked for first: no "#" command ends in one of them (their tails are
// hexadecimal or fixed), so a stray "#" in the garbage cannot hide them.
std::string_view CommandOf(std::string_view line) {
    if (!line.empty() && line.back() == '=') return "=";
    static constexpr std::string_view kLetterCommands[] = {"TT0", "TT1", "BR0", "BR1", "BR2", "BR3", "AI", "IF"};
    for (std::string_view command : kLetterCommands) {
        if (line.size() >= command.size() && line.substr(line.size() - command.size()) == command) return command;
    }
    if (auto hash = line.rfind('#'); hash != std::string_view::npos) return line.substr(hash);
    return line;
}

}  // namespace

void CRunningFirmware::OnEnter() {
    m_line.clear();
    m_haveByte = false;
    m_device.After(m_device.Options().chatterPeriodMs, [this] { Chatter(); });
}

void CRunningFirmware::Chatter() {
    if (m_device.ChatterOn()) Answer(kSimChatterText);
    m_device.After(m_device.Options().chatterPeriodMs, [this] { Chatter(); });
}

void CRunningFirmware::OnBytes(std::span<const std::uint8_t> bytes) {
    const DWORD now = GetTickCount();
    if (m_haveByte && now - m_lastByteTick > kLineIdleMs) m_line.clear();
    m_haveByte = true;
    m_lastByteTick = now;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c != ';') {
            if (m_line.size() >= kMaxLine) m_line.clear();
            m_line.push_back(c);
            continue;
        }
        const std::string line = std::move(m_line);
        m_line.clear();
        if (!m_device.CountReceived()) continue;
        Execute(CommandOf(line));
        if (!m_device.IsCurrentMode(this)) {
            // A loader took over; what followed the command is its business.
            m_device.PassToMode(bytes.subspan(i + 1));
            return;
        }
    }
}

void CRunningFirmware::Answer(std::string_view text) {
    m_device.Emit({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

bool CRunningFirmware::SvgaAnswers() {
    const SimRevisions& revisions = m_device.Revisions();
    return revisions.svgaPresent && revisions.mcu >= 110;
}

void CRunningFirmware::AnswerRevision(std::string_view prefix, WORD revision) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u.%02u;", static_cast<unsigned>(revision / 100) % 100,
                  static_cast<unsigned>(revision % 100));
    Answer(std::string(prefix) + digits);
}

void CRunningFirmware::Execute(std::string_view command) {
    SimRevisions& revisions = m_device.Revisions();
    if (command == "=") {
        Answer(m_device.Options().identity);
    } else if (command == "TT0" || command == "TT1") {
        m_device.SetChatter(command == "TT1");
    } else if (command.size() == 3 && command.substr(0, 2) == "BR" && command[2] >= '0' && command[2] <= '3') {
        m_device.ChangeSpeedSoon(4800u << (command[2] - '0'));
    } else if (command == "#RVM") {
        AnswerRevision("#RVM", revisions.mcu);
    } else if (command == "#RVS") {
        if (SvgaAnswers()) AnswerRevision("#RVS", revisions.svga);
    } else if (command.size() == 6 && command.substr(0, 4) == "#RVF") {
        const auto slot = (command[4] >= '0' && command[4] <= '9' && command[5] >= '0' && command[5] <= '9')
                              ? std::optional<unsigned>((command[4] - '0') * 10 + (command[5] - '0'))
                              : std::nullopt;
        if (!slot || *slot >= 5) {
            Answer(kSimUnknownCommandAnswer);
        } else if (SvgaAnswers()) {
            AnswerRevision(std::string(command), revisions.fpga[*slot]);
        }
    } else if (command.substr(0, 3) == "#ER") {
        ReadMemory(command);
    } else if (command.substr(0, 3) == "#EW") {
        WriteMemory(command);
    } else if (command == "#RST") {
        m_device.Reset(m_device.Options().resetSilentMs);
    } else if (command == "#BMP") {
        const std::vector<std::uint8_t> bitmap = MakeSimScreenBitmap(revisions, m_device.Options().identity);
        m_device.Emit(bitmap);
    } else if (command == "#LDM") {
        m_device.EnterMcuBootLoader();
    } else if (command == "#LDF") {
        if (!SvgaAnswers()) {
            Answer(kSimUnknownCommandAnswer);
        } else {
            Answer("D");
            m_device.EnterFpgaLoad();
        }
    } else if (command == "#LDS") {
        if (!revisions.svgaPresent) {
            Answer(kSimUnknownCommandAnswer);
        } else {
            Answer("V3");
            m_device.EnterSvgaPassthru();
        }
    } else if (command == "AI") {
        Answer(m_device.Options().ai2 ? "AI2;" : "AI0;");
    } else if (command == "IF" && m_device.Options().ai2) {
        Answer(kSimTransceiverInfo);
    } else {
        Answer(kSimUnknownCommandAnswer);
    }
}

// "#ER" address(4) count(2) checksum(2): address bytes + count + checksum = 0 mod 256.
// A command that breaks any rule gets no answer at all, as the host expects of a unit that
// did not understand it.
void CRunningFirmware::ReadMemory(std::string_view command) {
    if (command.size() != 11) return;
    const auto high = HexByte(command, 3), low = HexByte(command, 5), count = HexByte(command, 7),
               check = HexByte(command, 9);
    if (!high || !low || !count || !check) return;
    if (static_cast<std::uint8_t>(*high + *low + *count + *check) != 0) return;
    const unsigned address = *high * 256u + *low;
    if (*count == 0 || *count > 64 || address + *count > CSimConfigMemory::kSize) return;
    std::string answer = "#ER" + Hex4(address) + Hex2(*count);
    unsigned sum = *high + *low + *count;
    for (std::uint8_t byte : m_device.Memory().Read(address, *count)) {
        answer += Hex2(byte);
        sum += byte;
    }
    answer += Hex2(0x100 - (sum & 0xFF)) + ";";
    Answer(answer);
}

// "#EW" address(4) count(2) data(2 x count) checksum(2): all of them sum to 0 mod 256.
void CRunningFirmware::WriteMemory(std::string_view command) {
    const auto high = HexByte(command, 3), low = HexByte(command, 5), count = HexByte(command, 7);
    if (!high || !low || !count || *count == 0 || *count > 64) return;
    if (command.size() != 11u + 2u * *count) return;
    const unsigned address = *high * 256u + *low;
    if (address + *count > CSimConfigMemory::kSize) return;
    std::vector<std::uint8_t> data;
    unsigned sum = *high + *low + *count;
    for (unsigned i = 0; i < *count; ++i) {
        const auto byte = HexByte(command, 9 + 2 * i);
        if (!byte) return;
        data.push_back(*byte);
        sum += *byte;
    }
    const auto check = HexByte(command, 9 + 2 * *count);
    if (!check || static_cast<std::uint8_t>(sum + *check) != 0) return;
    std::string error;
    if (!m_device.Memory().Write(address, data, error)) {
        // Not stored, so not acknowledged: the host's retries then end in a failure it reports.
        m_device.Log(error);
        return;
    }
    const unsigned echoSum = *high + *low + *count;
    Answer("#EW" + Hex4(address) + Hex2(*count) + Hex2(0x100 - (echoSum & 0xFF)) + ";");
}
