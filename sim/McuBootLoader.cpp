/*
 * Plays the unit's MCU boot loader, from erase request to reset. Each byte goes either to a text
 * command or to a packet frame, depending on whether a download is open and a frame has begun. "D"
 * starts a timed erase that opens the download; full frames are then judged and written to a flash
 * image in memory. The final packet is accepted only when all packets are present and the image
 * sum is zero; the unit then takes over the image's revision and resets.
 */
#include "sim/McuBootLoader.h"

#include <algorithm>
#include <array>

using namespace mcuboot;

using namespace simload;

namespace {

constexpr std::size_t kMaxCommand = 64;

// The fixed packet has a valid sum as well: 3 x FF + F5 + 128 x FF + 8E is 33792, or 132 x 256.
bool IsFinalPacket(std::span<const std::uint8_t> frame) {
    if (frame[0] != 0xFF || frame[1] != 0xFF || frame[2] != 0xFF || frame[3] != 0xF5) return false;
    if (frame[kPacketSize - 1] != 0x8E) return false;
    return std::all_of(frame.begin() + 4, frame.begin() + 4 + kDataSize, [](std::uint8_t b) { return b == 0xFF; });
}

// Every packet address starts with 00 (data) or FF (final), so any other byte at a packet
// boundary is a command character.
bool StartsPacket(std::uint8_t byte) { return byte == 0x00 || byte == 0xFF; }

}  // namespace

std::unique_ptr<ISimMode> MakeMcuBootLoader(ISimUnit& unit) { return std::make_unique<CMcuBootLoader>(unit); }

// The flash starts as FF, the same state an erase leaves: 333824 bytes, 2608 packets of 128.
CMcuBootLoader::CMcuBootLoader(ISimUnit& unit)
    : m_unit(unit), m_faults(unit, "MCU boot loader"), m_flash(kHigh - kLow, 0xFF) {}

void CMcuBootLoader::OnBytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (!OnByte(byte)) return;
    }
}

bool CMcuBootLoader::OnByte(std::uint8_t byte) {
    if (m_erasing) return true;  // busy erasing: the loader reads nothing
    // Outside a download 00 and FF are ordinary command characters. Inside a frame this test is
    // skipped, so data bytes that look like "D" or ";" stay data.
    if (m_downloading && !m_frame.InFrame() && StartsPacket(byte)) {
        m_command.clear();  // commands are text: a stray character before a packet is dropped
        if (m_frame.Add(byte, m_next, m_faults)) return Judge();
        return true;
    }
    if (m_frame.InFrame()) {
        if (m_frame.Add(byte, m_next, m_faults)) return Judge();
        return true;
    }
    return OnCommandByte(byte);
}

bool CMcuBootLoader::OnCommandByte(std::uint8_t byte) {
    // "D" acts at once, without a ";", but only as the first character; later in a command it is
    // plain text. At a packet boundary it restarts a download already running.
    if (m_command.empty() && byte == 'D') {
        BeginDownload();
        return true;
    }
    if (byte != ';') {
        m_command.push_back(static_cast<char>(byte));
        // Garbage without a ";" is thrown away here, so the buffer cannot grow without end.
        if (m_command.size() > kMaxCommand) m_command.clear();
        return true;
    }
    // Both tests must read the command before it is cleared. Any other command is dropped without
    // an answer.
    const bool identityPoll = m_command == "=";
    const bool loneFill = m_command.empty();
    m_command.clear();
    if (identityPoll) {
        m_unit.Log("MCU boot loader: identity poll answered");
        const std::string identity = m_unit.BootIdentity();
        m_unit.Emit(std::span(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
    } else if (loneFill && m_downloading) {
        // A lone fill byte at a packet boundary: tell the host the buffer is in step again.
        m_unit.Log("MCU boot loader: fill byte at a packet boundary answered N");
        m_unit.Emit(kAnswerN);
    }
    return true;
}

void CMcuBootLoader::BeginDownload() {
    m_unit.Log("MCU boot loader: download requested, erasing flash");
    m_erasing = true;
    m_downloading = false;
    // The mode may have been replaced by the time the erase ends, so the token is checked before
    // any member is touched.
    m_unit.After(kEraseMs, [this, alive = m_alive.Watch()] {
        if (alive.expired()) return;
        std::fill(m_flash.begin(), m_flash.end(), 0xFF);
        // Progress goes back to 0 together with the flash, so the host must start again at the
        // first packet. Planned faults already used up stay used up.
        m_next = 0;
        m_frame.Clear();
        m_erasing = false;
        m_downloading = true;
        m_unit.Log("MCU boot loader: flash erased, echoing D");
        // The echo goes out last, once the loader is ready for the packets it invites.
        m_unit.Emit(kAnswerD);
    });
}

bool CMcuBootLoader::Judge() {
    std::array<std::uint8_t, kPacketSize> frame{};
    std::copy_n(m_frame.Frame().begin(), kPacketSize, frame.begin());
    m_frame.Clear();
    // Must come before the address check, which would refuse FFFFFFF5 as out of range.
    if (IsFinalPacket(frame)) return OnFinalPacket();
    const std::uint32_t address = (std::uint32_t{frame[0]} << 24) | (std::uint32_t{frame[1]} << 16) |
                                  (std::uint32_t{frame[2]} << 8) | std::uint32_t{frame[3]};
    if (!simload::SumsToZero(frame)) {
        m_unit.Log("MCU boot loader: packet for " + simload::Hex32(address) +
                   " rejected: bytes do not sum to zero (checksum byte " + simload::Hex32(frame[kPacketSize - 1]) +
                   ")");
        m_unit.Emit(kAnswerN);
        return true;
    }
    // Address 0x4100 is packet (0x4100 - 0x4000) / 128 = 2. Below kLow the subtraction wraps, so
    // the number means nothing until the range test has passed.
    const unsigned packet = (address - kLow) / kDataSize;
    // Address 0x4040 is refused because it lies 64 bytes into a packet. Packets before m_next are
    // taken again, so the host can repeat one whose answer was lost.
    if (address < kLow || address >= kHigh || (address - kLow) % kDataSize != 0 || packet > m_next) {
        m_unit.Log(
            "MCU boot loader: packet rejected: address " + simload::Hex32(address) +
            (packet > m_next && address >= kLow && address < kHigh ? " skips packets" : " is not a packet address"));
        m_unit.Emit(kAnswerN);
        return true;
    }
    // Planned faults are consulted only for a packet that is valid in itself, so a damaged one
    // does not use up a strike.
    if (auto handled = m_faults.Intercept(packet)) return *handled;
    std::copy(frame.begin() + 4, frame.begin() + 4 + kDataSize, m_flash.begin() + (address - kLow));
    // A repeated packet overwrites its bytes but does not advance the count.
    if (packet == m_next) ++m_next;
    m_unit.Log("MCU boot loader: packet " + std::to_string(packet) + " at " + simload::Hex32(address) + " accepted");
    if (!m_faults.LoseAckAt(packet)) m_unit.Emit(kAnswerA);
    return true;
}

bool CMcuBootLoader::OnFinalPacket() {
    const unsigned packet = m_next;  // the final packet is numbered after the last data packet
    if (auto handled = m_faults.Intercept(packet)) return *handled;
    // After F the mode stays open with flash and progress kept: the host can supply what is
    // lacking and send the final packet again, or start over with "D".
    if (m_faults.FinalF()) {
        m_unit.Emit(kAnswerF);
        return true;
    }
    // m_next cannot exceed kPackets, because addresses from kHigh up are refused.
    if (m_next < kPackets) {
        m_unit.Log("MCU boot loader: final packet answered F: only " + std::to_string(m_next) + " of " +
                   std::to_string(kPackets) + " packets received");
        m_unit.Emit(kAnswerF);
        return true;
    }
    if (const std::uint32_t sum = ImageSum24(); sum != 0) {
        m_unit.Log("MCU boot loader: final packet answered F: image words sum to " + simload::Hex32(sum) +
                   " in 24 bits, not zero");
        m_unit.Emit(kAnswerF);
        return true;
    }
    WORD& revision = m_unit.Revisions().mcu;
    if (const auto marked = simload::FindRevisionMarker(m_flash)) {
        m_unit.Log("MCU boot loader: image accepted, revision " + simload::RevisionText(*marked) + " (was " +
                   simload::RevisionText(revision) + ")");
        revision = *marked;
    } else {
        m_unit.Log("MCU boot loader: image accepted without a revision marker, revision stays " +
                   simload::RevisionText(revision));
    }
    // Losing B does not stop the reset, and the new revision is already in place.
    if (!m_faults.LoseAckAt(packet)) m_unit.Emit(kAnswerB);
    m_unit.Reset(kResetSilentMs);
    return false;
}

// Adds the flash as 32-bit words, least significant byte first. Overflow does no harm, as only the
// low 24 bits count: 0x00FFFFFF + 0x00000001 is 0x01000000, which yields 0.
std::uint32_t CMcuBootLoader::ImageSum24() const {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 3 < m_flash.size(); i += 4) {
        sum += std::uint32_t{m_flash[i]} | (std::uint32_t{m_flash[i + 1]} << 8) |
               (std::uint32_t{m_flash[i + 2]} << 16) | (std::uint32_t{m_flash[i + 3]} << 24);
    }
    return sum & 0x00FFFFFF;
}
