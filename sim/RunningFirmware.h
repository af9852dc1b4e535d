#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sim/SimUnit.h"

class CJ3Device;

// The unit's answer to a command it does not know.
inline constexpr std::string_view kSimUnknownCommandAnswer = "?;";
// What the text terminal sends about once a second while it is on. It holds no "3", and none of
// its garbled forms at the other speeds does, so it can never end a host's identity poll.
inline constexpr std::string_view kSimChatterText = "STAT OK TEMP 41C BRT 80%\r\n";
// The transceiver status answered to "IF;" when the unit reports "AI2;".
inline constexpr std::string_view kSimTransceiverInfo = "IF00014250000+00000000002000000;";

// The unit's firmware: the ASCII command language, every command ending in ";".
class CRunningFirmware final : public ISimMode {
public:
    explicit CRunningFirmware(CJ3Device& device) : m_device(device) {}

    void OnEnter() override;
    void OnBytes(std::span<const std::uint8_t> bytes) override;

private:
    void Chatter();
    void Execute(std::string_view command);
    void Answer(std::string_view text);
    void ReadMemory(std::string_view command);
    void WriteMemory(std::string_view command);
    void AnswerRevision(std::string_view prefix, WORD revision);
    bool SvgaAnswers();

    CJ3Device& m_device;
    std::string m_line;
    DWORD m_lastByteTick = 0;
    bool m_haveByte = false;
};
