#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the simulated unit does wrong, on purpose. Packet/block numbers count the data
// packets of one load from 0; the final packet is numbered after the last data packet.
struct SimPacketFault {
    enum class Kind {
        Reject,       // answer N to packet `packet`, `count` times, then accept it
        DropByte,     // the unit loses byte `byteIndex` of packet `packet` (first delivery only)
        CorruptByte,  // the unit sees byte `byteIndex` of packet `packet` with bits flipped (first delivery only)
        LoseAck,      // the unit accepts packet `packet` but its answer never reaches the host (once)
        FinalF,       // answer the final packet with F instead of B
        HangUp,       // hang up the line when packet `packet` arrives
    };
    Kind kind = Kind::Reject;
    unsigned packet = 0;
    unsigned count = 1;
    unsigned byteIndex = 0;
};

struct SimFaultPlan {
    std::vector<SimPacketFault> packets;
    // Silent (answers nothing, chatters nothing) after this many commands/packets received.
    std::optional<unsigned> silentAfter;
    // Fraction (0..1) of bytes to the host that are garbled; deterministic from garbleSeed.
    double garbleFraction = 0.0;
    std::uint32_t garbleSeed = 1;
    // Speed the unit comes back at after a reset (0: the speed it had).
    unsigned resetSpeed = 0;
    // Hangs up the line when this many commands/packets have been received.
    std::optional<unsigned> hangUpAfter;
    // Powers up in the MCU boot loader, as a unit whose firmware load failed.
    bool startInBootLoader = false;

    // Parses the text form documented in sim/README.md and adds what it names to this plan;
    // false with a message on error (the plan is then unchanged).
    bool Parse(const std::string& text, std::string& error);
};
