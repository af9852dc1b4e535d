#pragma once
#include <functional>
#include <optional>
#include <string>

#include "frontend/TransferMeter.h"
#include "platform/Types.h"

// The progress of a task as j3cli shows it: percent, blocks or bytes, rate and time left, on a
// terminal in place and as a line per tenth elsewhere; with a JSON stream an event per percent
// and one per retry.
class CProgressReport {
public:
    // A load of a CModel::LOADER_* kind: the loaders count 16-byte units and send blocks.
    void ForLoad(int kind);
    // A transfer whose progress counts bytes (capture, configuration).
    void ForBytes();
    // Asked at each step: the retries so far, so each new one is told.
    void SetRetryProbe(std::function<unsigned()> probe) { m_retries = std::move(probe); }

    void OnProgress(DWORD position, DWORD range, DWORD tick);

    // "2609 packets in 92.9 s, 3.8 kB/s" (blocks or bytes as counted); empty when nothing moved.
    std::string Summary() const;
    const CTransferMeter& Meter() const { return m_meter; }

private:
    std::string Line(DWORD position, DWORD range, int percent) const;

    CTransferMeter m_meter{0, 1};
    DWORD m_blockBytes = 0;
    DWORD m_progressBytes = 1;
    int m_lastPercent = -1;
    int m_lastTenth = -1;
    DWORD m_lastDrawn = 0;
    unsigned m_lastRetries = 0;
    std::function<unsigned()> m_retries;
};

// "1:12" for 72 seconds, "1:02:03" from an hour on.
std::string FormatMinutes(DWORD seconds);
