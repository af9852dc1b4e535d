/*
 * Supplies what the loaders have in common: checksums, a search for text markers in an image, and
 * three stateful helpers. CFrameCollector passes each byte through CLoadFaults, which may drop or
 * corrupt it, and reports when a frame is full; the loader then asks the same CLoadFaults whether
 * to hang up, reject or lose an answer. Each planned fault carries a count of strikes left, used
 * up as it happens. CProgressWatch runs on the unit's timer and calls its owner back when nothing
 * has touched it for the limit.
 */
#include "sim/LoaderSupport.h"

#include <cstdio>
#include <string_view>

#include "platform/Window.h"

namespace simload {

// For a sum of 0x1FE the result is 0x100 - 0xFE = 0x02. A sum that is already a multiple of 256
// gives 0x100, which the cast narrows to 0.
std::uint8_t ChecksumOf(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// The span must include the checksum byte itself.
bool SumsToZero(std::span<const std::uint8_t> bytes) {
    unsigned sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return (sum & 0xFF) == 0;
}

namespace {

bool IsDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Offsets at which `tag` starts, in order; the caller checks what follows.
template <typename F>
std::optional<unsigned> ScanFor(std::span<const std::uint8_t> bytes, std::string_view tag, std::size_t tail, F read) {
    // Without this test the unsigned subtraction below would wrap for short input and the loop
    // would read past the end.
    if (bytes.size() < tag.size() + tail) return std::nullopt;
    // Last start that leaves room for tag and tail: 10 bytes with a 7-byte tag and a 1-byte tail
    // give 2, so starts 0 to 2 are tried.
    const std::size_t last = bytes.size() - tag.size() - tail;
    for (std::size_t i = 0; i <= last; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(tag[0])) continue;
        if (std::string_view(reinterpret_cast<const char*>(&bytes[i]), tag.size()) != tag) continue;
        // A tag with a malformed tail does not end the search; a later well-formed marker can
        // still be found.
        if (auto value = read(bytes.subspan(i + tag.size(), tail))) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<WORD> FindRevisionMarker(std::span<const std::uint8_t> bytes) {
    auto value = ScanFor(bytes, "J3REV=", 5, [](std::span<const std::uint8_t> t) -> std::optional<unsigned> {
        if (!IsDigit(t[0]) || !IsDigit(t[1]) || t[2] != '.' || !IsDigit(t[3]) || !IsDigit(t[4])) return std::nullopt;
        // "J3REV=01.10" gives 0 + 100 + 10 + 0 = 110. The largest value, 9999, fits a WORD.
        return (t[0] - '0') * 1000u + (t[1] - '0') * 100u + (t[3] - '0') * 10u + (t[4] - '0');
    });
    if (!value) return std::nullopt;
    return static_cast<WORD>(*value);
}

std::optional<unsigned> FindSlotMarker(std::span<const std::uint8_t> bytes) {
    return ScanFor(bytes, "J3SLOT=", 1, [](std::span<const std::uint8_t> t) -> std::optional<unsigned> {
        if (t[0] < '0' || t[0] > '4') return std::nullopt;
        return static_cast<unsigned>(t[0] - '0');
    });
}

// Inverse of the marker reading: 110 becomes "01.10".
std::string RevisionText(WORD revision) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u", revision / 100u, revision % 100u);
    return text;
}

std::string Hex32(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// ---------------------------------------------------------------------------------------------

CLoadFaults::CLoadFaults(ISimUnit& unit, std::string what) : m_unit(unit), m_what(std::move(what)) {
    // The faults are copied, so using them up here leaves the unit's own plan as it was.
    for (const SimPacketFault& fault : unit.Faults().packets) {
        // Byte faults, lost answers and hang-ups strike once; rejections and F answers count.
        const bool counted = fault.kind == SimPacketFault::Kind::Reject || fault.kind == SimPacketFault::Kind::FinalF;
        m_armed.push_back({fault, counted ? fault.count : 1u});
    }
}

// The packet is the one the unit waits for, not one read from the frame, whose number may not have
// arrived yet. At most one fault strikes a byte, the first match in plan order.
CLoadFaults::ByteFate CLoadFaults::OnByte(unsigned packet, unsigned index) {
    for (CArmed& armed : m_armed) {
        const SimPacketFault& f = armed.fault;
        if (armed.left == 0 || f.packet != packet || f.byteIndex != index) continue;
        if (f.kind == SimPacketFault::Kind::DropByte) {
            --armed.left;
            m_unit.Log(m_what + ": byte " + std::to_string(index) + " of packet " + std::to_string(packet) +
                       " lost (fault plan)");
            return ByteFate::Drop;
        }
        if (f.kind == SimPacketFault::Kind::CorruptByte) {
            --armed.left;
            m_unit.Log(m_what + ": byte " + std::to_string(index) + " of packet " + std::to_string(packet) +
                       " corrupted (fault plan)");
            return ByteFate::Corrupt;
        }
    }
    return ByteFate::Keep;
}

// Uses up one strike of the first fault that matches and logs it, so a call that returns true must
// be followed by the fault's effect. Without a packet number, any fault of that kind matches.
bool CLoadFaults::Take(SimPacketFault::Kind kind, std::optional<unsigned> packet, const std::string& what) {
    for (CArmed& armed : m_armed) {
        if (armed.left == 0 || armed.fault.kind != kind) continue;
        if (packet && armed.fault.packet != *packet) continue;
        --armed.left;
        m_unit.Log(m_what + ": " + what + " (fault plan)");
        return true;
    }
    return false;
}

bool CLoadFaults::HangUpAt(unsigned packet) {
    return Take(SimPacketFault::Kind::HangUp, packet, "hanging up at packet " + std::to_string(packet));
}

bool CLoadFaults::RejectAt(unsigned packet) {
    return Take(SimPacketFault::Kind::Reject, packet, "packet " + std::to_string(packet) + " rejected");
}

std::optional<bool> CLoadFaults::Intercept(unsigned packet) {
    // Hang-up comes before rejection: when both are planned for a packet, the rejection is not
    // used up.
    if (HangUpAt(packet)) {
        m_unit.HangUp();
        return false;
    }
    if (RejectAt(packet)) {
        m_unit.Emit(simload::kAnswerN);
        return true;
    }
    return std::nullopt;
}

bool CLoadFaults::LoseAckAt(unsigned packet) {
    return Take(SimPacketFault::Kind::LoseAck, packet, "answer to packet " + std::to_string(packet) + " lost");
}

// The packet number given in the plan plays no part for this kind.
bool CLoadFaults::FinalF() { return Take(SimPacketFault::Kind::FinalF, std::nullopt, "final packet answered F"); }

// ---------------------------------------------------------------------------------------------

bool CFrameCollector::Add(std::uint8_t byte, unsigned expected, CLoadFaults& faults) {
    // The first byte fixes the packet number that faults are matched against for the whole frame,
    // even if that byte is then lost.
    if (!m_inFrame) {
        m_inFrame = true;
        m_sentIndex = 0;
        m_packet = expected;
    }
    // The index advances for lost bytes too: after byte 5 is dropped, the next one is 6 although
    // the buffer holds only 5.
    switch (faults.OnByte(m_packet, m_sentIndex++)) {
        case CLoadFaults::ByteFate::Drop:
            // The frame is now one byte short and completes only when the host sends one more.
            return false;
        case CLoadFaults::ByteFate::Corrupt:
            byte ^= 0xFF;
            break;
        case CLoadFaults::ByteFate::Keep:
            break;
    }
    m_frame.push_back(byte);
    return m_frame.size() == m_size;
}

void CFrameCollector::Clear() {
    m_frame.clear();
    m_inFrame = false;
    m_sentIndex = 0;
}

// ---------------------------------------------------------------------------------------------

CProgressWatch::CProgressWatch(ISimUnit& unit, DWORD limitMs, std::function<void()> onExpired)
    : m_unit(unit), m_limit(limitMs), m_onExpired(std::move(onExpired)) {}

void CProgressWatch::Start() {
    m_last = GetTickCount();
    Arm(m_limit);
}

// Only the time is noted; the pending timer stays and works out the remainder when it fires.
void CProgressWatch::Touch() { m_last = GetTickCount(); }

void CProgressWatch::Arm(DWORD ms) {
    m_unit.After(ms, [this, alive = m_alive.Watch()] {
        // The timer cannot be cancelled, so it may fire after the watch is gone; the token is
        // tested before any member is used.
        if (!alive.expired()) Check();
    });
}

void CProgressWatch::Check() {
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 0x200 ms.
    const DWORD idle = GetTickCount() - m_last;
    if (idle < m_limit) {
        // With a limit of 120000 ms and the last touch 50000 ms ago, the next check comes in 70000
        // ms.
        Arm(m_limit - idle);
        return;
    }
    // The owner usually ends the mode here, which may destroy this watch: touch nothing after.
    const std::function<void()> onExpired = m_onExpired;
    // The local copy is called because m_onExpired could be destroyed while it is still running.
    onExpired();
}

}  // namespace simload
