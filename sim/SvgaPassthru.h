#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/LoaderSupport.h"
#include "sim/Loaders.h"

// The SVGA boot block behind the main controller's passthru, after "#LDS;": "U" (sync) and "="
// (unlock) are answered "V3", "E" erases the flash and answers "A" (only once unlocked; "N"
// before), "D" is echoed (only once erased) and starts the download: 517-byte blocks (address,
// least significant byte first, 512 bytes, a checksum byte that makes all 517 sum to 0 modulo
// 256) answered "A" or "N", and the fixed final block (address 0x8FFFFFFF) answered "B". The
// main controller then leaves passthru; "#RST;" afterwards is the running firmware's.
namespace svgaboot {
constexpr std::uint32_t kLow = 0x1D000000;
constexpr std::uint32_t kHigh = 0x1D080000;
constexpr std::size_t kBlockSize = 517;
constexpr std::size_t kDataSize = 512;
constexpr DWORD kEraseMs = 2000;        // from "E" to "A", inside the host's 10 s wait
constexpr DWORD kPassthruEndMs = 5000;  // after the final block, inside the host's 15 s wait
constexpr DWORD kIdleLimitMs = 120000;  // passthru given up when nothing is taken for this long
}  // namespace svgaboot

class CSvgaPassthru final : public ISimMode {
public:
    explicit CSvgaPassthru(ISimUnit& unit);
    void OnEnter() override;
    void OnBytes(std::span<const std::uint8_t> bytes) override;

private:
    enum class Phase { Commands, Erasing, Download };

    void OnCommand(std::uint8_t byte);
    // Each returns false once the mode has ended (reset or hang-up): the caller stops at once.
    bool Judge();
    bool OnFinalBlock();

    ISimUnit& m_unit;
    simload::CLoadFaults m_faults;
    simload::CFrameCollector m_frame{svgaboot::kBlockSize};
    simload::CProgressWatch m_watch;
    simload::CAliveToken m_alive;
    Phase m_phase = Phase::Commands;
    bool m_unlocked = false;
    bool m_erased = false;
    unsigned m_next = 0;  // blocks 0 .. m_next-1 have been stored, in order
    std::vector<std::uint8_t> m_flash;
};
