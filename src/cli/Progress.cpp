#include "cli/Progress.h"

#include <cmath>
#include <cstdint>

#include "cli/Output.h"
#include "model/Model.h"
#include "text/Format.h"

namespace {

// A terminal line is redrawn at most this often, and whenever the percent changes.
constexpr DWORD kRedrawMs = 250;

}  // namespace

// The hour form starts at exactly 3600: 3599 gives "59:59" and 3600 gives "1:00:00".
std::string FormatMinutes(DWORD seconds) {
    if (seconds >= 3600) return Format("%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return Format("%u:%02u", seconds / 60, seconds % 60);
}

void CProgressReport::ForLoad(int kind) {
    m_blockBytes = LoaderBlockBytes(kind);
    m_progressBytes = LOADER_PROGRESS_BYTES;
    m_meter = CTransferMeter(m_blockBytes, m_progressBytes, LoaderBlockName(kind));
    m_lastPercent = m_lastTenth = -1;
}

void CProgressReport::ForBytes() {
    // A block size of 0 is what marks byte counting for Line and Summary.
    m_blockBytes = 0;
    m_progressBytes = 1;
    m_meter = CTransferMeter(0, 1);
    m_lastPercent = m_lastTenth = -1;
}

std::string CProgressReport::Line(DWORD position, DWORD range, int percent) const {
    std::string text = Format("Progress: %d%% (", percent);
    if (m_blockBytes != 0) {
        // The closing block the loaders send after the image counts as one more.
        const std::uint64_t bytes = std::uint64_t{range} * m_progressBytes;
        const std::uint64_t total = (bytes + m_blockBytes - 1) / m_blockBytes + 1;
        text += Format("%u of %u %s, ", m_meter.Blocks(), static_cast<unsigned>(total), m_meter.BlockName());
        text += Format("%.1f kB", static_cast<double>(std::uint64_t{position} * m_progressBytes) / 1000.0);
    } else {
        text += Format("%u of %u bytes", position, range);
    }
    if (const std::optional<double> rate = m_meter.BytesPerSecond()) {
        text += Format(", %.1f kB/s", *rate / 1000.0);
        if (const std::optional<DWORD> left = m_meter.SecondsLeft()) text += ", " + FormatMinutes(*left) + " left";
    }
    return text + ")";
}

void CProgressReport::OnProgress(DWORD position, DWORD range, DWORD tick) {
    // The meter needs the position of 0 that starts a transfer, even when a machine publishes it
    // before its range.
    m_meter.OnRange(range);
    const DWORD clamped = range == 0 ? position : std::min(position, range);
    m_meter.OnPosition(clamped, tick);
    if (range == 0) return;
    const int percent = static_cast<int>(std::uint64_t{clamped} * 100 / range);
    const bool done = clamped == range;
    if (m_retries) {
        const unsigned retries = m_retries();
        if (retries != m_lastRetries) {
            EmitEvent("retry", CJsonObject().Add("totalRetries", retries).Add("position", unsigned{clamped}));
            m_lastRetries = retries;
        }
    }
    const bool newPercent = percent != m_lastPercent;
    if (newPercent) {
        CJsonObject fields;
        fields.Add("percent", percent)
            .Add("position", unsigned{clamped})
            .Add("range", unsigned{range})
            .Add("bytes", QJsonValue(static_cast<qint64>(std::uint64_t{clamped} * m_progressBytes)));
        if (const std::optional<double> rate = m_meter.BytesPerSecond())
            fields.Add("bytesPerSecond", QJsonValue(static_cast<qint64>(std::llround(*rate))));
        if (const std::optional<DWORD> left = m_meter.SecondsLeft()) fields.Add("secondsLeft", unsigned{*left});
        EmitEvent("progress", fields);
    }
    m_lastPercent = percent;
    // Plain lines once a tenth; a terminal line follows every change, a few times a second.
    const int tenth = percent / 10;
    const bool terminal = IsTerminalProgress();
    if (terminal ? (newPercent || tick - m_lastDrawn >= kRedrawMs || done) : tenth != m_lastTenth) {
        CliProgress(Line(clamped, range, terminal ? percent : tenth * 10), done);
        m_lastDrawn = tick;
    }
    m_lastTenth = tenth;
}

std::string CProgressReport::Summary() const {
    const std::optional<double> rate = m_meter.BytesPerSecond();
    if (!rate) return {};
    const double seconds = m_meter.ElapsedMs() / 1000.0;
    if (m_blockBytes != 0)
        return Format("%u %s in %.1f s, %.1f kB/s", m_meter.Blocks(), m_meter.BlockName(), seconds, *rate / 1000.0);
    return Format("%llu bytes in %.1f s, %.1f kB/s", m_meter.Bytes(), seconds, *rate / 1000.0);
}
