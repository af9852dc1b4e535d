/*
 * Plays the SVGA boot block's side of a flash load as a state machine fed with the host's bytes.
 * Single command bytes unlock, erase and start the download, in that order; after that, bytes
 * collect into 517-byte frames and Judge picks the answer to each. m_next, the count of blocks
 * stored in order, links the block checks to the numbering of the final block. Stored data goes
 * into a flash image that is searched at the end for a revision marker, which becomes the unit's
 * reported SVGA revision.
 */
#include "sim/SvgaPassthru.h"

#include <algorithm>
#include <array>

using namespace svgaboot;

using namespace simload;

namespace {

const std::uint8_t kAnswerV3[] = {'V', '3'};

// The fixed last byte 0x74 also makes the sum come out at zero: 515 bytes of 0xFF count as -515,
// and -515 + 0x8F + 0x74 = -256.
bool IsFinalBlock(std::span<const std::uint8_t> frame) {
    if (frame[0] != 0xFF || frame[1] != 0xFF || frame[2] != 0xFF || frame[3] != 0x8F) return false;
    if (frame[kBlockSize - 1] != 0x74) return false;
    return std::all_of(frame.begin() + 4, frame.begin() + 4 + kDataSize, [](std::uint8_t b) { return b == 0xFF; });
}

}  // namespace

std::unique_ptr<ISimMode> MakeSvgaPassthru(ISimUnit& unit) { return std::make_unique<CSvgaPassthru>(unit); }

CSvgaPassthru::CSvgaPassthru(ISimUnit& unit)
    : m_unit(unit),
      m_faults(unit, "SVGA boot block"),
      m_watch(unit, kIdleLimitMs,
              [this] {
                  m_unit.Log("SVGA passthru: nothing taken for " + std::to_string(kIdleLimitMs / 1000) +
                             " s, leaving passthru");
                  m_unit.EndPassthru(0);
              }),
      m_flash(kHigh - kLow, 0xFF) {}

void CSvgaPassthru::OnEnter() { m_watch.Start(); }

void CSvgaPassthru::OnBytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        switch (m_phase) {
            case Phase::Commands:
                OnCommand(byte);
                break;
            case Phase::Erasing:
                break;  // the boot block reads nothing while it erases
            case Phase::Download:
                // False from Judge means the mode has ended, so the rest of the burst is dropped
                // without touching a member again.
                if (m_frame.Add(byte, m_next, m_faults) && !Judge()) return;
                break;
        }
    }
}

void CSvgaPassthru::OnCommand(std::uint8_t byte) {
    switch (byte) {
        case 'U':
            m_unit.Log("SVGA boot block: sync answered");
            m_unit.Emit(kAnswerV3);
            break;
        case '=':
            // "U" gets the same V3 but leaves the flag alone, so the answer does not tell the host
            // whether the flash is unlocked.
            m_unlocked = true;
            m_unit.Log("SVGA boot block: unlocked");
            m_unit.Emit(kAnswerV3);
            break;
        case 'E':
            if (!m_unlocked) {
                m_unit.Log("SVGA boot block: erase refused, the flash is locked (send \"=\" first)");
                m_unit.Emit(kAnswerN);
                break;
            }
            m_unit.Log("SVGA boot block: erasing flash");
            m_phase = Phase::Erasing;
            // The action can come due after this mode is gone, so it checks the watch before it
            // touches any member.
            m_unit.After(kEraseMs, [this, alive = m_alive.Watch()] {
                if (alive.expired()) return;
                std::fill(m_flash.begin(), m_flash.end(), 0xFF);
                m_erased = true;
                m_phase = Phase::Commands;
                m_watch.Touch();
                m_unit.Log("SVGA boot block: flash erased");
                m_unit.Emit(kAnswerA);
            });
            break;
        case 'D':
            // Unlike a refused erase this sends nothing: the host sees only silence.
            if (!m_erased) {
                m_unit.Log("SVGA boot block: download refused, the flash is not erased (send \"E\" first)");
                break;
            }
            // Nothing leads from Download back to Commands, so a later 'D' or 'E' byte is block
            // data.
            m_phase = Phase::Download;
            m_next = 0;
            m_frame.Clear();
            m_watch.Touch();
            m_unit.Log("SVGA boot block: download started");
            m_unit.Emit(kAnswerD);
            break;
        default:
            break;  // anything else means nothing to the boot block
    }
}

bool CSvgaPassthru::Judge() {
    std::array<std::uint8_t, kBlockSize> frame{};
    std::copy_n(m_frame.Frame().begin(), kBlockSize, frame.begin());
    m_frame.Clear();
    // Tested before the window check, which would refuse 0x8FFFFFFF as no block address.
    if (IsFinalBlock(frame)) return OnFinalBlock();
    const std::uint32_t address = std::uint32_t{frame[0]} | (std::uint32_t{frame[1]} << 8) |
                                  (std::uint32_t{frame[2]} << 16) | (std::uint32_t{frame[3]} << 24);
    if (!simload::SumsToZero(frame)) {
        m_unit.Log("SVGA boot block: block for " + simload::Hex32(address) + " rejected: bytes do not sum to zero");
        m_unit.Emit(kAnswerN);
        return true;
    }
    // The lower bound comes first because the subtraction is unsigned. Address 0x1D000400 is
    // offset 1024, so block 2, and passes once blocks 0 and 1 are stored.
    const bool inWindow = address >= kLow && address < kHigh && (address - kLow) % kDataSize == 0;
    const unsigned block = inWindow ? (address - kLow) / kDataSize : 0;
    if (!inWindow || block > m_next) {
        m_unit.Log("SVGA boot block: block rejected: address " + simload::Hex32(address) +
                   (inWindow ? " skips blocks" : " is not a block address"));
        m_unit.Emit(kAnswerN);
        return true;
    }
    // A block the fault plan handles is neither stored nor counted.
    if (auto handled = m_faults.Intercept(block)) return *handled;
    std::copy(frame.begin() + 4, frame.begin() + 4 + kDataSize, m_flash.begin() + (address - kLow));
    // A block sent again is rewritten without moving the count: with m_next at 3, block 2 leaves
    // it at 3 and block 3 makes it 4.
    if (block == m_next) ++m_next;
    m_watch.Touch();
    m_unit.Log("SVGA boot block: block " + std::to_string(block) + " at " + simload::Hex32(address) + " accepted");
    // The block is already stored when its answer is lost, so a host that repeats it is accepted
    // as above.
    if (!m_faults.LoseAckAt(block)) m_unit.Emit(kAnswerA);
    return true;
}

bool CSvgaPassthru::OnFinalBlock() {
    const unsigned packet = m_next;  // the final block is numbered after the last data block
    if (auto handled = m_faults.Intercept(packet)) return *handled;
    const bool forcedF = m_faults.FinalF();
    if (forcedF || m_next == 0) {
        if (!forcedF) m_unit.Log("SVGA boot block: final block answered F: no block was downloaded");
        m_unit.Emit(kAnswerF);
        m_unit.EndPassthru(kPassthruEndMs);
        return false;
    }
    WORD& revision = m_unit.Revisions().svga;
    if (const auto marked = simload::FindRevisionMarker(m_flash)) {
        m_unit.Log("SVGA boot block: " + std::to_string(m_next) + " blocks written, revision " +
                   simload::RevisionText(*marked) + " (was " + simload::RevisionText(revision) + ")");
        revision = *marked;
    } else {
        m_unit.Log("SVGA boot block: " + std::to_string(m_next) +
                   " blocks written without a revision marker, revision stays " + simload::RevisionText(revision));
    }
    if (!m_faults.LoseAckAt(packet)) m_unit.Emit(kAnswerB);
    m_unit.EndPassthru(kPassthruEndMs);
    return false;
}
