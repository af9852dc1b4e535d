#pragma once
#include <cstdint>
#include <span>
#include <vector>

// The Telnet framing of a serial server's TCP stream (RFC 854/855, binary mode RFC 856, the COM
// Port Control option RFC 2217), kept free of sockets so that every byte boundary can be tested.
namespace Telnet {

constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kIac = 255;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionEcho = 1;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM Port Control commands as the client sends them; the server answers each with its
// command + kServerReplyOffset.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerReplyOffset = 100;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kStopBitsOne = 1;
constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kPurgeServerReceive = 1;

// Data for the wire: every 0xFF doubled, so the server does not take it for a command.
void AppendEscaped(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);
// IAC verb option.
void AppendOption(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out);
// IAC SB COM-PORT-OPTION command value... IAC SE, the value escaped.
void AppendComPortCommand(std::uint8_t command, std::span<const std::uint8_t> value, std::vector<std::uint8_t>& out);
// SET-BAUDRATE's value: the speed as four bytes, most significant first.
void AppendBaudRateCommand(std::uint32_t bitsPerSecond, std::vector<std::uint8_t>& out);
// The speed in a SET-BAUDRATE value (the server's answer); 0 when the value is too short.
std::uint32_t BaudRateValue(std::span<const std::uint8_t> value);

// A command the stream carried besides data: an option verb (WILL/WONT/DO/DONT) or a whole
// subnegotiation, unescaped.
struct Event {
    std::uint8_t verb = 0;  // kWill..kDont, or kSb
    std::uint8_t option = 0;
    std::vector<std::uint8_t> payload;  // kSb: what stood between the option and IAC SE

    bool operator==(const Event&) const = default;
};

// Splits the received stream into data and commands. Holds what a read cut off in the middle
// of a command until the rest arrives.
class CDecoder {
public:
    void Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data, std::vector<Event>& events);

private:
    enum class State { Data, Iac, Option, Subnegotiation, SubnegotiationIac };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Event m_sub;
    bool m_subHasOption = false;
};

// Which options each side has agreed to, and the answers that keep both sides in step
// (RFC 1143: a request is answered only when it changes the state, so two ends never loop).
// This end offers binary mode and COM port control, and takes binary mode and suppressed
// go-aheads from the server; everything else (echo above all) is refused.
class CNegotiation {
public:
    // What this end asks for as soon as the connection is up.
    void Start(std::vector<std::uint8_t>& out);
    // Takes a WILL/WONT/DO/DONT from the server and appends the answer it needs, if any.
    void Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& out);

    // DO/DONT side: the option runs at this end.
    bool IsLocalOn(std::uint8_t option) const { return m_local[option].on; }
    // WILL/WONT side: the option runs at the server.
    bool IsRemoteOn(std::uint8_t option) const { return m_remote[option].on; }
    // The server answered a request of this end for the option with a refusal.
    bool WasLocalRefused(std::uint8_t option) const { return m_local[option].refused; }

private:
    struct Side {
        bool on = false;
        bool asked = false;  // a request is out and not answered yet
        bool refused = false;
    };
    static bool AcceptsLocal(std::uint8_t option);
    static bool AcceptsRemote(std::uint8_t option);
    // The request for, or answer of, one side to the other's verb.
    static void Answer(Side& side, bool wanted, bool accepted, std::uint8_t yes, std::uint8_t no, std::uint8_t option,
                       std::vector<std::uint8_t>& out);

    Side m_local[256];
    Side m_remote[256];
};

}  // namespace Telnet
