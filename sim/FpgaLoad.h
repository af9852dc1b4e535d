#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/LoaderSupport.h"
#include "sim/Loaders.h"

// FPGA load as the unit runs it after "#LDF;": 531-byte blocks (block number, least significant
// byte first, 528 image bytes, a checksum byte that makes all 531 sum to 0 modulo 256) answered
// "A" or "N", and the fixed final block (number 0xFFFF) answered "B" when the image names its
// slot, "F" when it does not. The main controller then leaves passthru and runs its firmware.
namespace fpgaload {
constexpr std::size_t kBlockSize = 531;
constexpr std::size_t kDataSize = 528;
constexpr unsigned kFinalNumber = 0xFFFF;
constexpr DWORD kPassthruEndMs = 5000;  // after the final block, inside the host's 15 s wait
constexpr DWORD kIdleLimitMs = 120000;  // passthru given up when no block is taken for this long
}  // namespace fpgaload

class CFpgaLoad final : public ISimMode {
public:
    explicit CFpgaLoad(ISimUnit& unit);
    void OnEnter() override;
    void OnBytes(std::span<const std::uint8_t> bytes) override;

private:
    // Each returns false once the mode has ended (reset or hang-up): the caller stops at once.
    bool Judge();
    bool OnFinalBlock();

    ISimUnit& m_unit;
    simload::CLoadFaults m_faults;
    simload::CFrameCollector m_frame{fpgaload::kBlockSize};
    simload::CProgressWatch m_watch;
    unsigned m_next = 0;                // blocks 0 .. m_next-1 have been stored, in order
    std::vector<std::uint8_t> m_image;  // the image as received, padding included
};
