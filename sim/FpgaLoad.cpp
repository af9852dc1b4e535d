/*
 * Plays the unit's side of an FPGA image download. Received bytes collect into frames, and each
 * full frame is judged: data blocks go into the image at the place their number gives, while the
 * final block makes the unit search that image for its slot and revision. Planned faults are
 * applied along the way, and a watchdog ends passthru when no block is stored for too long. Once
 * judging returns false the mode is over, and the remaining bytes are dropped.
 */
#include "sim/FpgaLoad.h"

#include <algorithm>
#include <array>

using namespace fpgaload;

using namespace simload;

namespace {

// The fixed checksum byte fits the block sum too: FF + FF + 02 is 0x200, which is 0 modulo 256.
bool IsFinalBlock(std::span<const std::uint8_t> frame) {
    if (frame[0] != 0xFF || frame[1] != 0xFF || frame[kBlockSize - 1] != 0x02) return false;
    return std::all_of(frame.begin() + 2, frame.begin() + 2 + kDataSize, [](std::uint8_t b) { return b == 0x00; });
}

}  // namespace

std::unique_ptr<ISimMode> MakeFpgaLoad(ISimUnit& unit) { return std::make_unique<CFpgaLoad>(unit); }

CFpgaLoad::CFpgaLoad(ISimUnit& unit)
    : m_unit(unit), m_faults(unit, "FPGA load"), m_watch(unit, kIdleLimitMs, [this] {
          m_unit.Log("FPGA load: no block taken for " + std::to_string(kIdleLimitMs / 1000) + " s, leaving passthru");
          m_unit.EndPassthru(0);
      }) {}

void CFpgaLoad::OnEnter() { m_watch.Start(); }

void CFpgaLoad::OnBytes(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        if (m_frame.Add(byte, m_next, m_faults) && !Judge()) return;
    }
}

bool CFpgaLoad::Judge() {
    std::array<std::uint8_t, kBlockSize> frame{};
    std::copy_n(m_frame.Frame().begin(), kBlockSize, frame.begin());
    // The frame was copied out first because Clear() empties the buffer that Frame() points into.
    m_frame.Clear();
    if (IsFinalBlock(frame)) return OnFinalBlock();
    const unsigned number = frame[0] | (unsigned{frame[1]} << 8);
    if (!simload::SumsToZero(frame)) {
        m_unit.Log("FPGA load: block " + std::to_string(number) + " rejected: bytes do not sum to zero");
        m_unit.Emit(kAnswerN);
        return true;
    }
    // Numbers below m_next pass, since the host repeats a block whose answer it missed. With
    // m_next at 3, blocks 0 to 3 are taken and block 4 is refused.
    if (number == kFinalNumber || number > m_next) {
        m_unit.Log("FPGA load: block " + std::to_string(number) + " rejected: " +
                   (number == kFinalNumber ? "a final block must hold 528 bytes 00" : "it skips blocks"));
        m_unit.Emit(kAnswerN);
        return true;
    }
    if (auto handled = m_faults.Intercept(number)) return *handled;
    const std::size_t offset = std::size_t{number} * kDataSize;
    // Block 2 starts at 1056 and needs 1584 bytes. As number is at most m_next, the image never
    // gets a gap.
    if (m_image.size() < offset + kDataSize) m_image.resize(offset + kDataSize, 0x00);
    std::copy(frame.begin() + 2, frame.begin() + 2 + kDataSize, m_image.begin() + offset);
    if (number == m_next) ++m_next;
    // Only stored blocks count as progress; a host that keeps sending rejected ones still runs
    // into the idle limit.
    m_watch.Touch();
    m_unit.Log("FPGA load: block " + std::to_string(number) + " accepted");
    if (!m_faults.LoseAckAt(number)) m_unit.Emit(kAnswerA);
    return true;
}

bool CFpgaLoad::OnFinalBlock() {
    const unsigned packet = m_next;  // the final block is numbered after the last data block
    if (auto handled = m_faults.Intercept(packet)) return *handled;
    const auto slot = simload::FindSlotMarker(m_image);
    const bool forcedF = m_faults.FinalF();
    // Either way to F ends passthru as well, so another attempt needs a new load. An image without
    // blocks lands here, having no marker.
    if (forcedF || !slot) {
        if (!forcedF) {
            m_unit.Log("FPGA load: final block answered F: the image (" + std::to_string(m_next) +
                       " blocks) names no slot (J3SLOT=0 to 4)");
        }
        m_unit.Emit(kAnswerF);
        m_unit.EndPassthru(kPassthruEndMs);
        return false;
    }
    WORD& revision = m_unit.Revisions().fpga[*slot];
    if (const auto marked = simload::FindRevisionMarker(m_image)) {
        m_unit.Log("FPGA load: image of " + std::to_string(m_next) + " blocks stored in slot " + std::to_string(*slot) +
                   ", revision " + simload::RevisionText(*marked) + " (was " + simload::RevisionText(revision) + ")");
        revision = *marked;
    } else {
        m_unit.Log("FPGA load: image of " + std::to_string(m_next) + " blocks stored in slot " + std::to_string(*slot) +
                   " without a revision marker, revision stays " + simload::RevisionText(revision));
    }
    // The revision is already updated, so losing B hides a load that succeeded.
    if (!m_faults.LoseAckAt(packet)) m_unit.Emit(kAnswerB);
    m_unit.EndPassthru(kPassthruEndMs);
    return false;
}
