#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "sim/SimUnit.h"

// Pieces the unit's three loaders share: block sums, the markers that tell the unit what it was
// given, the fault plan as one load uses it, fixed-size framing and the passthru watchdog.
namespace simload {

// The one-character answers the loaders give.
inline constexpr std::uint8_t kAnswerA[] = {'A'};
inline constexpr std::uint8_t kAnswerN[] = {'N'};
inline constexpr std::uint8_t kAnswerB[] = {'B'};
inline constexpr std::uint8_t kAnswerF[] = {'F'};
inline constexpr std::uint8_t kAnswerD[] = {'D'};

// Two's complement of the byte sum: the byte that makes the covered bytes sum to 0 modulo 256.
std::uint8_t ChecksumOf(std::span<const std::uint8_t> bytes);
bool SumsToZero(std::span<const std::uint8_t> bytes);

// "J3REV=AB.CD" (four decimal digits) anywhere in the bytes: revision AB * 100 + CD. The first
// well-formed marker counts.
std::optional<WORD> FindRevisionMarker(std::span<const std::uint8_t> bytes);
// "J3SLOT=n" with n a digit 0 to 4: the FPGA slot an image is meant for. The first one counts.
std::optional<unsigned> FindSlotMarker(std::span<const std::uint8_t> bytes);
// "%02u.%02u", as the unit's revision answers read.
std::string RevisionText(WORD revision);
// "0x%08X", for log lines.
std::string Hex32(std::uint32_t value);

// The packet faults of the unit's fault plan as one load uses them up: taken when the mode starts,
// so every load meets the same plan.
class CLoadFaults {
public:
    enum class ByteFate { Keep, Drop, Corrupt };

    CLoadFaults(ISimUnit& unit, std::string what);

    // Byte `index` (as sent) of the frame received while the unit waits for packet `packet`.
    ByteFate OnByte(unsigned packet, unsigned index);
    bool HangUpAt(unsigned packet);
    bool RejectAt(unsigned packet);
    // Carries out a hang-up or a rejection planned for `packet` before the unit judges it.
    // Returns what the frame handler returns then (false: hung up, true: answered N), or
    // nothing when the packet goes on to be judged.
    std::optional<bool> Intercept(unsigned packet);
    bool LoseAckAt(unsigned packet);
    bool FinalF();

private:
    struct CArmed {
        SimPacketFault fault;
        unsigned left;
    };
    bool Take(SimPacketFault::Kind kind, std::optional<unsigned> packet, const std::string& what);

    ISimUnit& m_unit;
    std::string m_what;
    std::vector<CArmed> m_armed;
};

// A receive buffer that frames by count: bytes fill a frame of a fixed size whatever they are,
// so fill bytes the host sends complete a frame that lost bytes, and the frame is then judged.
class CFrameCollector {
public:
    explicit CFrameCollector(std::size_t size) : m_size(size) { m_frame.reserve(size); }

    bool InFrame() const { return m_inFrame; }
    // One byte of the frame the unit receives while it waits for packet `expected`. True when
    // the frame is complete; Frame() then holds it until Clear().
    bool Add(std::uint8_t byte, unsigned expected, CLoadFaults& faults);
    std::span<const std::uint8_t> Frame() const { return m_frame; }
    void Clear();

private:
    std::size_t m_size;
    std::vector<std::uint8_t> m_frame;
    bool m_inFrame = false;
    unsigned m_sentIndex = 0;  // counts lost bytes too, so fault indices follow the host's frame
    unsigned m_packet = 0;
};

// Guards actions handed to ISimUnit::After against the mode having been replaced meanwhile.
class CAliveToken {
public:
    std::weak_ptr<char> Watch() const { return m_alive; }

private:
    std::shared_ptr<char> m_alive = std::make_shared<char>(0);
};

// Ends a passthru that makes no progress, as the unit's main controller gives up on a host that
// went away: limitMs after the last Touch() (or Start()) onExpired runs, once.
class CProgressWatch {
public:
    CProgressWatch(ISimUnit& unit, DWORD limitMs, std::function<void()> onExpired);
    void Start();
    void Touch();

private:
    void Arm(DWORD ms);
    void Check();

    ISimUnit& m_unit;
    DWORD m_limit;
    std::function<void()> m_onExpired;
    DWORD m_last = 0;
    CAliveToken m_alive;
};

}  // namespace simload
