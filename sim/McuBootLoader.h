#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/LoaderSupport.h"
#include "sim/Loaders.h"

// The MCU boot loader as the unit runs it: "=;" answers its identity, "D" erases the flash and is
// echoed, then 133-byte packets (4-byte address, most significant byte first, 128 data bytes, a
// checksum byte that makes all 133 sum to 0 modulo 256) are answered "A" or "N", and the fixed
// final packet is answered "B", after which the unit resets into its new firmware.
namespace mcuboot {
constexpr std::uint32_t kLow = 0x00004000;
constexpr std::uint32_t kHigh = 0x00055800;
constexpr std::size_t kPacketSize = 133;
constexpr std::size_t kDataSize = 128;
constexpr unsigned kPackets = (kHigh - kLow) / kDataSize;  // 2608
constexpr DWORD kEraseMs = 500;                            // from "D" to its echo
constexpr DWORD kResetSilentMs = 3000;                     // after "B", well inside the host's 20 s wait
}  // namespace mcuboot

class CMcuBootLoader final : public ISimMode {
public:
    explicit CMcuBootLoader(ISimUnit& unit);
    void OnBytes(std::span<const std::uint8_t> bytes) override;

private:
    // Each returns false once the mode has ended (reset or hang-up): the caller stops at once.
    bool OnByte(std::uint8_t byte);
    bool OnCommandByte(std::uint8_t byte);
    void BeginDownload();
    bool Judge();
    bool OnFinalPacket();
    std::uint32_t ImageSum24() const;

    ISimUnit& m_unit;
    simload::CLoadFaults m_faults;
    simload::CFrameCollector m_frame{mcuboot::kPacketSize};
    simload::CAliveToken m_alive;
    std::string m_command;  // the command being received, up to its ";"
    bool m_downloading = false;
    bool m_erasing = false;
    unsigned m_next = 0;  // packets 0 .. m_next-1 have been stored, in order
    std::vector<std::uint8_t> m_flash;
};
