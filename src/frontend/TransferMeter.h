#pragma once
#include <optional>
#include <string>

#include "platform/Types.h"

// Every loader reports its progress in units of this many image bytes.
constexpr DWORD LOADER_PROGRESS_BYTES = 16;
// The image bytes one block of a loader kind (CModel::LOADER_*) carries; 0 for another kind.
DWORD LoaderBlockBytes(int kind);
// What the loader of a kind sends its image in: "packets" for the MCU boot loader, else "blocks".
const char* LoaderBlockName(int kind);

// Transfer rate and time left of a load, from the progress values the loader publishes and the
// loop's clock. The transfer is timed from the last time the position stood at 0 (the loaders
// set 0 once more when the first block goes out), so the entry handshake does not count.
class CTransferMeter {
public:
    // blockBytes: image bytes per block; progressBytes: image bytes per progress unit;
    // blockName: what the texts call a block.
    explicit CTransferMeter(DWORD blockBytes, DWORD progressBytes = LOADER_PROGRESS_BYTES,
                            const char* blockName = "blocks")
        : m_blockBytes(blockBytes), m_progressBytes(progressBytes), m_blockName(blockName) {}

    void OnRange(DWORD range) { m_range = range; }
    void OnPosition(DWORD position, DWORD tick);

    // Image bytes and blocks moved since the transfer began; the blocks include the closing
    // block once the position reached the range.
    unsigned long long Bytes() const;
    DWORD Blocks() const;
    DWORD ElapsedMs() const { return m_started ? m_lastTick - m_startTick : 0; }
    const char* BlockName() const { return m_blockName; }
    // Known once some bytes moved in measurable time.
    std::optional<double> BytesPerSecond() const;
    std::optional<DWORD> SecondsLeft() const;

    // Under the progress bar: "3.6 kB/s, 28 blocks/s, 1 min 12 s left" (no time left once the
    // last block is out); empty before a rate.
    std::string RateText() const;
    // The end of the log: "2609 blocks in 92 s, 3.6 kB/s" (without the rate when no time
    // passed); empty when nothing moved.
    std::string SummaryText() const;

private:
    DWORD m_blockBytes;
    DWORD m_progressBytes;
    const char* m_blockName;
    DWORD m_range = 0;
    DWORD m_startPosition = 0;
    DWORD m_position = 0;
    DWORD m_startTick = 0;
    DWORD m_lastTick = 0;
    bool m_started = false;
};

// "45 s", "1 min 12 s", "1 h 02 min".
std::string FormatDuration(DWORD seconds);
