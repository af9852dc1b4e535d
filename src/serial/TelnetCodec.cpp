/*
 * Turns data, option requests and COM port commands into Telnet bytes, and the received stream
 * back into data and events. The decoder keeps its state between calls, so a command may be split
 * anywhere across chunks. The negotiation tracks each option separately for this end and the
 * other, and appends its replies to a buffer; nothing here does any I/O, so sending is left to the
 * caller.
 */
#include "serial/TelnetCodec.h"

namespace Telnet {

void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    out.reserve(out.size() + data.size());
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        // A lone IAC would start a command, so it is doubled: 41 FF 42 goes out as 41 FF FF 42.
        if (byte == kIac) out.push_back(kIac);
    }
}

void AppendOption(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {kIac, verb, option});
}

void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value, std::vector<std::uint8_t>& out) {
    out.insert(out.end(), {kIac, kSb, kOptionComPort, command});
    // Only the value is escaped; the framing around it has to keep its single IACs.
    AppendEscaped(value, out);
    out.insert(out.end(), {kIac, kSe});
}

void AppendBaudRateCommand(std::uint32_t bitsPerSecond, std::vector<std::uint8_t>& out) {
    // Most significant byte first, whatever the host's byte order: 38400 is 0x9600 and goes out as
    // 00 00 96 00.
    const std::uint8_t value[4] = {
        static_cast<std::uint8_t>(bitsPerSecond >> 24), static_cast<std::uint8_t>(bitsPerSecond >> 16),
        static_cast<std::uint8_t>(bitsPerSecond >> 8), static_cast<std::uint8_t>(bitsPerSecond)};
    AppendComPortCommand(kSetBaudRate, value, out);
}

std::uint32_t BaudRateValue(std::span<const std::uint8_t> value) {
    // A value that is too short reads as 0; bytes after the fourth are ignored.
    if (value.size() < 4) return 0;
    return static_cast<std::uint32_t>(value[0]) << 24 | static_cast<std::uint32_t>(value[1]) << 16 |
           static_cast<std::uint32_t>(value[2]) << 8 | value[3];
}

void CDecoder::Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data, std::vector<Event>& events) {
    for (const std::uint8_t byte : in) {
        switch (m_state) {
            case State::Data:
                if (byte == kIac)
                    m_state = State::Iac;
                else
                    data.push_back(byte);
                break;
            case State::Iac:
                if (byte == kIac) {
                    data.push_back(kIac);
                    m_state = State::Data;
                } else if (byte >= kWill && byte <= kDont) {
                    // The range test works because WILL, WONT, DO and DONT are the consecutive
                    // codes 251 to 254. The verb is kept until the option byte arrives, perhaps in
                    // a later chunk.
                    m_verb = byte;
                    m_state = State::Option;
                } else if (byte == kSb) {
                    m_sub = Event{kSb, 0, {}};
                    // The first byte after SB is the option, not payload; this flag tells the two
                    // apart, since 0 is itself a valid option.
                    m_subHasOption = false;
                    m_state = State::Subnegotiation;
                } else {
                    // NOP, GA, a stray SE and the other one-byte commands carry nothing for a
                    // serial line.
                    m_state = State::Data;
                }
                break;
            case State::Option:
                events.push_back(Event{m_verb, byte, {}});
                m_state = State::Data;
                break;
            case State::Subnegotiation:
                if (byte == kIac) {
                    m_state = State::SubnegotiationIac;
                } else if (!m_subHasOption) {
                    m_sub.option = byte;
                    m_subHasOption = true;
                } else {
                    m_sub.payload.push_back(byte);
                }
                break;
            case State::SubnegotiationIac:
                if (byte == kSe) {
                    // IAC SB IAC SE names no option and gives no event.
                    if (m_subHasOption) events.push_back(std::move(m_sub));
                    m_sub = Event{};
                    m_state = State::Data;
                } else if (byte == kIac) {
                    // A doubled IAC stands for one byte 255, which is the option if none has come
                    // yet, else payload.
                    if (!m_subHasOption) {
                        m_sub.option = kIac;
                        m_subHasOption = true;
                    } else {
                        m_sub.payload.push_back(kIac);
                    }
                    m_state = State::Subnegotiation;
                } else {
                    // A subnegotiation cut short by another command: drop it, as RFC 855 has
                    // nothing to say about it, and take the byte as that command.
                    m_sub = Event{};
                    m_state = State::Iac;
                    const std::uint8_t again[1] = {byte};
                    // Goes one level deep at most: the state is now Iac, and a single byte from
                    // there cannot lead back to this branch.
                    Feed(again, data, events);
                }
                break;
        }
    }
}

bool CNegotiation::AcceptsLocal(std::uint8_t option) {
    return option == kOptionBinary || option == kOptionComPort || option == kOptionSuppressGoAhead;
}

bool CNegotiation::AcceptsRemote(std::uint8_t option) {
    // The COM port option is taken on this end only, so a server that offers it with WILL gets
    // DONT.
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

void CNegotiation::Start(std::vector<std::uint8_t>& out) {
    for (const std::uint8_t option : {kOptionBinary, kOptionComPort}) {
        // Marked as asked so that Answer takes the server's DO as agreement and does not reply
        // with a second WILL.
        m_local[option].asked = true;
        AppendOption(kWill, option, out);
    }
    m_remote[kOptionBinary].asked = true;
    AppendOption(kDo, kOptionBinary, out);
}

void CNegotiation::Answer(Side& side, bool wanted, bool accepted, std::uint8_t yes, std::uint8_t no,
                          std::uint8_t option, std::vector<std::uint8_t>& out) {
    if (wanted) {
        // Only a change of state is answered; replying to a repeated request could keep both ends
        // acknowledging each other without end.
        if (side.on) return;
        const bool wasAsked = side.asked;
        side.asked = false;
        if (!accepted) {
            AppendOption(no, option, out);
            return;
        }
        side.on = true;
        // An earlier refusal is forgotten once the other end asks for the option itself.
        side.refused = false;
        // The other end's agreement to a request of ours needs no answer.
        if (!wasAsked) AppendOption(yes, option, out);
        return;
    }
    // A "no" to our own request is recorded as a refusal and needs no reply, as the option was
    // never on.
    if (side.asked) {
        side.asked = false;
        side.refused = true;
        side.on = false;
        return;
    }
    if (!side.on) return;
    // An option that was on is being withdrawn: it goes off and is confirmed, but does not count
    // as refused.
    side.on = false;
    AppendOption(no, option, out);
}

void CNegotiation::Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out) {
    switch (verb) {
        case kWill:
        case kWont:
            // WILL and WONT speak of the other end's side and are answered with DO or DONT; DO and
            // DONT below speak of ours and get WILL or WONT.
            Answer(m_remote[option], verb == kWill, AcceptsRemote(option), kDo, kDont, option, out);
            break;
        case kDo:
        case kDont:
            Answer(m_local[option], verb == kDo, AcceptsLocal(option), kWill, kWont, option, out);
            break;
        default:
            break;
    }
}

}  // namespace Telnet
