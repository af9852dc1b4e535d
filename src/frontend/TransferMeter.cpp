#include "frontend/TransferMeter.h"

#include <cmath>

#include "machines/FpgaLoaderStateMachine.h"
#include "machines/McuLoaderStateMachine.h"
#include "machines/SvgaLoaderStateMachine.h"
#include "model/Model.h"
#include "text/Format.h"

// One default progress unit serves all three loaders, so a loader that changes its own must fail
// the build here.
static_assert(MCU_PROGRESS_BLOCK == LOADER_PROGRESS_BYTES && SVGA_PROGRESS_UNIT == LOADER_PROGRESS_BYTES &&
              FPGA_PROGRESS_BLOCK == LOADER_PROGRESS_BYTES);

namespace {

// The MCU boot loader's packets carry 128 image bytes behind their 4-byte address.
constexpr DWORD kMcuPacketData = 128;

}  // namespace

DWORD LoaderBlockBytes(int kind) {
    if (kind == CModel::LOADER_MCU) return kMcuPacketData;
    if (kind == CModel::LOADER_SVGA) return SVGA_BLOCK_DATA;
    if (kind == CModel::LOADER_FPGA) return FPGA_BLOCK_DATA;
    return 0;
}

const char* LoaderBlockName(int kind) { return kind == CModel::LOADER_MCU ? "packets" : "blocks"; }

// Restarting on a falling position also keeps m_position at or above m_startPosition, so the
// unsigned subtraction in Bytes() cannot wrap.
void CTransferMeter::OnPosition(DWORD position, DWORD tick) {
    // A position back at 0 (or below the last) is a transfer beginning again.
    if (!m_started || position == 0 || position < m_position) {
        m_started = true;
        m_startTick = tick;
        m_startPosition = position;
    }
    m_position = position;
    m_lastTick = tick;
}

unsigned long long CTransferMeter::Bytes() const {
    return static_cast<unsigned long long>(m_position - m_startPosition) * m_progressBytes;
}

DWORD CTransferMeter::Blocks() const {
    if (m_blockBytes == 0) return 0;
    // Rounds up, so a partly filled last block counts: 320 bytes in blocks of 128 give (320 + 127)
    // / 128 = 3, and 4 with the closing block.
    const unsigned long long blocks = (Bytes() + m_blockBytes - 1) / m_blockBytes;
    const bool closed = m_range != 0 && m_position >= m_range && Bytes() != 0;
    return static_cast<DWORD>(blocks + (closed ? 1 : 0));
}

std::optional<double> CTransferMeter::BytesPerSecond() const {
    // Both tests are needed: zero time would divide by zero here, and a zero rate would do so in
    // SecondsLeft().
    if (Bytes() == 0 || ElapsedMs() == 0) return std::nullopt;
    return static_cast<double>(Bytes()) * 1000.0 / ElapsedMs();
}

std::optional<DWORD> CTransferMeter::SecondsLeft() const {
    const std::optional<double> rate = BytesPerSecond();
    if (!rate || m_range == 0) return std::nullopt;
    if (m_position >= m_range) return 0;
    // With range 100, position 40, 16-byte units and 500 bytes/s, 960 bytes remain: 1.92 s, shown
    // as 2.
    const double left = static_cast<double>(m_range - m_position) * m_progressBytes / *rate;
    return static_cast<DWORD>(std::ceil(left));
}

std::string CTransferMeter::RateText() const {
    const std::optional<double> rate = BytesPerSecond();
    if (!rate) return {};
    std::string text = Format("%.1f kB/s", *rate / 1000.0);
    if (m_blockBytes != 0) {
        const double blocks = *rate / m_blockBytes;
        text += Format(blocks < 10 ? ", %.1f %s/s" : ", %.0f %s/s", blocks, m_blockName);
    }
    // Once every block is out, the wait for the unit that follows has no time left to show.
    if (const std::optional<DWORD> left = SecondsLeft(); left && *left != 0)
        text += ", " + FormatDuration(*left) + " left";
    return text;
}

std::string CTransferMeter::SummaryText() const {
    if (Bytes() == 0) return {};
    std::string text = Format("%u %s in %u s", Blocks(), m_blockName, (ElapsedMs() + 500) / 1000);
    // A transfer too quick for the clock has no rate to show.
    if (const std::optional<double> rate = BytesPerSecond()) text += Format(", %.1f kB/s", *rate / 1000.0);
    return text;
}

std::string FormatDuration(DWORD seconds) {
    if (seconds < 60) return Format("%u s", seconds);
    if (seconds < 3600) return Format("%u min %02u s", seconds / 60, seconds % 60);
    // Seconds are dropped, not rounded: 3725 gives 1 hour and 62 % 60 = 2 minutes, "1 h 02 min".
    return Format("%u h %02u min", seconds / 3600, seconds / 60 % 60);
}
