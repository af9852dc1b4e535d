/*
 * Carries text between the Command Tester's log and the serial port. Sending checks the model's
 * state first, then echoes and writes; receiving reads one chunk and converts it to UTF-8 for the
 * log. Appended text scrolls the log only if it was already at its end.
 */
#include "frontend/CommandTester.h"

#include <cstdint>
#include <span>

#include "model/Model.h"
#include "serial/SerialPort.h"

bool ShouldFollowEnd(const ITesterLog::Scroll& scroll) {
    // With maximum 100 and page 20 the last position is 80, so 80 follows and 79 does not.
    return scroll.page == 0 || scroll.position >= scroll.maximum - scroll.page;
}

void AppendLogText(ITesterLog& log, const std::string& text, ITesterLog::Kind kind) {
    // Must be asked before inserting, as the new text can lengthen the range and make a view at
    // the bottom look scrolled up.
    const bool follow = ShouldFollowEnd(log.GetScroll());
    log.InsertAtEnd(text, kind);
    if (follow) log.ScrollToBottom();
}

bool AreTesterControlsEnabled(DWORD firmwareStatus) { return firmwareStatus != CModelBase::FIRMWARE_UNKNOWN; }

bool AreTesterControlsEnabled(const CModel& model) {
    return AreTesterControlsEnabled(model.FirmwareStatus.Get()) && !model.IsTaskRunning();
}

bool CanSendText(const CModel& model, const std::string& text) {
    return !text.empty() && AreTesterControlsEnabled(model);
}

bool EndsCommand(const std::string& entry) { return !entry.empty() && entry.back() == ';'; }

std::string MacroSendText(const std::string& entry, const std::string& macroText) { return entry + macroText; }

bool SendTesterText(CModel& model, ITesterLog* log, const std::string& text) {
    if (!CanSendText(model, text)) return false;
    if (log != nullptr) AppendLogText(*log, text, ITesterLog::Kind::Sent);
    model.m_port.WriteText(text);
    if (log != nullptr) AppendLogText(*log, "\r\n", ITesterLog::Kind::Sent);
    return true;
}

std::string ReceivedBytesText(const std::uint8_t* bytes, size_t count) {
    std::string text;
    text.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        if (b == '\r') continue;
        if (b < 0x80) {
            text += static_cast<char>(b);
        } else {
            // Bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
            text += static_cast<char>(0xC0 | (b >> 6));
            text += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return text;
}

std::optional<std::string> ReadTesterChunk(CSerialPort& port) {
    std::array<std::uint8_t, kTesterReadChunk> buffer{};
    DWORD got = 0;
    if (!port.Read(std::span<std::uint8_t>(buffer), got) || got == 0) return std::nullopt;
    return ReceivedBytesText(buffer.data(), got);
}

void StoreMacros(CModel& model, const std::array<std::string, kMacroCount>& captions,
                 const std::array<std::string, kMacroCount>& texts) {
    // Both arrays must hold kMacroCount entries in the model, as every index is set.
    for (size_t i = 0; i < kMacroCount; ++i) {
        model.CommandCaption.Set(i, captions[i]);
        model.CommandText.Set(i, texts[i]);
    }
}
