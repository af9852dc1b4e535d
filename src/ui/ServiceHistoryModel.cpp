/*
 * Lists the records of a history file from its end and serves them as table rows. Open() starts a
 * worker that indexes the lines, and a set filter starts a second one over the same bytes; both
 * run RunScan() on their own copies of the settings and queue their finds to the window's thread,
 * where the containers are changed. Batches carry a generation number, so those left over from a
 * stopped worker are dropped. A cell's text is read from the file on demand through a small cache.
 * Several threads share the byte source, so its ReadAt() must allow concurrent calls.
 */
#include "ui/ServiceHistoryModel.h"

#include <chrono>

#include "app/ServiceHistoryTable.h"
#include "ui/QtText.h"

namespace {

// A line of the index: its offset (40 bits, 1 TB) and its length (24 bits; a record is shorter
// than CBackwardLines::kMaxLine).
constexpr int kLengthBits = 24;
// Offset 1000 and length 200 pack to 1000 * 16777216 + 200 = 16777216200; shifting right by 24
// gives 1000 back and masking the low 24 bits gives 200. A length of 16777216 or more would spill
// into the offset.
std::uint64_t Pack(std::uint64_t offset, std::uint64_t length) { return offset << kLengthBits | length; }
std::uint64_t OffsetOf(std::uint64_t line) { return line >> kLengthBits; }
std::size_t LengthOf(std::uint64_t line) { return static_cast<std::size_t>(line & ((1u << kLengthBits) - 1)); }
static_assert(CBackwardLines::kMaxLine < (1u << kLengthBits));

// Rows are handed to the window this often while a worker reads: the first ones at once, and
// never so many batches that the window is busy taking them.
constexpr std::chrono::milliseconds kBatchTime{30};

// The record on a line of the index; empty when it is none (any more: the file may have changed).
QJsonObject ReadRecordLine(IHistoryBytes* bytes, std::uint64_t line) {
    if (bytes == nullptr) return {};
    std::string text(LengthOf(line), '\0');
    // A read may return fewer bytes than asked: a 200-byte line can come as 120 and then 80. Zero
    // or a negative result before the line is whole means it can no longer be read, and no record
    // is returned.
    for (std::size_t done = 0; done < text.size();) {
        const std::int64_t n =
            bytes->ReadAt(OffsetOf(line) + done, std::span<char>(text.data() + done, text.size() - done));
        if (n <= 0) return {};
        done += static_cast<std::size_t>(n);
    }
    return ParseRecordLine(text);
}

// One filled field is enough. With all of them empty the index itself is shown and no filter scan
// runs.
bool IsFilter(const CServiceHistoryFilter& filter) {
    return !filter.unit.empty() || !filter.since.empty() || !filter.text.empty();
}

}  // namespace

CServiceHistoryModel::CServiceHistoryModel(QObject* parent) : QAbstractTableModel(parent) {}

CServiceHistoryModel::~CServiceHistoryModel() {
    // The workers end before what they post to is gone; what they posted is dropped with it.
    m_filterThread.request_stop();
    // Both are asked to stop before either is joined, so they wind down side by side.
    m_indexThread.request_stop();
    if (m_filterThread.joinable()) m_filterThread.join();
    if (m_indexThread.joinable()) m_indexThread.join();
}

void CServiceHistoryModel::Open(const std::string& path) {
    std::string error;
    std::shared_ptr<IHistoryBytes> bytes = CHistoryFileBytes::Open(path, error);
    Open(std::move(bytes), error);
}

// Both workers are stopped and the index generation raised before anything is cleared, so no batch
// of the former file can land in the new index. The filter itself is kept and scanned for again in
// the new bytes.
void CServiceHistoryModel::Open(std::shared_ptr<IHistoryBytes> bytes, const std::string& error) {
    StopFilter();
    m_indexThread.request_stop();
    if (m_indexThread.joinable()) m_indexThread.join();
    ++m_indexGeneration;
    beginResetModel();
    m_index = {};
    m_matches = {};
    // The cache must go too: it is keyed by offset and length, which may name different text in
    // the new file.
    m_rows = {};
    m_notes = {};
    m_notes.error = error;
    m_bytes = std::move(bytes);
    // Both scans start from this same end, so records appended later appear after the next Open().
    m_end = m_bytes ? m_bytes->Size() : 0;
    endResetModel();
    // Without bytes no worker will report the end, so the index counts as done already; otherwise
    // IsBusy() would stay true.
    m_indexDone = m_bytes == nullptr;
    if (m_bytes) StartIndex();
    if (m_filtering) StartFilter();
    emit Progress();
}

// The index worker is left running, as its lines do not depend on the filter. Changing m_filtering
// switches the list behind Shown(), and with it the row count, so it has to happen within the
// model reset.
void CServiceHistoryModel::SetFilter(const CServiceHistoryFilter& filter) {
    StopFilter();
    beginResetModel();
    m_filter = filter;
    m_filtering = IsFilter(filter);
    m_matches = {};
    endResetModel();
    if (m_filtering) StartFilter();
    emit Progress();
}

// Waits for the worker, which looks at the stop request once per line. Harmless when no filter
// ever ran, as an empty jthread is not joinable. The done flag is set because a stopped scan posts
// no final batch; StartFilter() clears it again.
void CServiceHistoryModel::StopFilter() {
    m_filterThread.request_stop();
    if (m_filterThread.joinable()) m_filterThread.join();
    ++m_filterGeneration;  // what the stopped worker posted is not taken
    m_filterDone = true;
}

// The worker gets copies of the bytes pointer, end and generation, so it does not read members the
// window's thread may change, and the shared pointer keeps the bytes alive while it reads.
void CServiceHistoryModel::StartIndex() {
    m_indexThread =
        std::jthread([this, bytes = m_bytes, end = m_end, generation = m_indexGeneration](const std::stop_token& stop) {
            RunScan(stop, bytes, end, generation, false, {});
        });
}

void CServiceHistoryModel::StartFilter() {
    m_filterDone = m_bytes == nullptr;
    if (!m_bytes) return;
    m_filterThread =
        std::jthread([this, bytes = m_bytes, end = m_end, generation = m_filterGeneration, wanted = m_filter](
                         const std::stop_token& stop) { RunScan(stop, bytes, end, generation, true, wanted); });
}

// On the worker: the lines from the end, kept when they look like a record (the index) or when
// their record passes the filter.
void CServiceHistoryModel::RunScan(const std::stop_token& stop, const std::shared_ptr<IHistoryBytes>& bytes,
                                   std::uint64_t end, unsigned generation, bool filter,
                                   const CServiceHistoryFilter& wanted) {
    using Clock = std::chrono::steady_clock;
    CBackwardLines lines(*bytes, end);
    std::vector<std::uint64_t> batch;
    CHistoryScanEnd notes;
    Clock::time_point posted = Clock::now();
    bool postedAny = false;
    for (CHistoryLine line; lines.Next(line);) {
        if (stop.stop_requested()) return;
        if (!line.tooLong && IsBlankLine(line.text)) continue;
        if (line.tooLong || !LooksLikeRecord(line.text)) {
            // Reading runs backwards, so the file's last line is met first. If it is no record it
            // counts as cut short; such a line elsewhere counts as damaged.
            if (line.last)
                notes.tornLastLine = true;
            else
                ++notes.damagedLines;
            continue;
        }
        if (filter) {
            // The test on the raw text spares most of the parsing, but a line refused here is gone
            // for good: LineMayMatch() must let through whatever MatchesFilter() would accept.
            if (!LineMayMatch(line.text, wanted)) continue;
            const QJsonObject record = ParseRecordLine(line.text);
            if (record.isEmpty() || !MatchesFilter(record, wanted)) continue;
        }
        batch.push_back(Pack(line.offset, line.length));
        // The newest row at once, then batches.
        if (!postedAny || ((batch.size() % 64) == 0 && Clock::now() - posted >= kBatchTime)) {
            // The clock is consulted at multiples of 64 lines. If 64 are there after 10 ms the
            // batch grows on; if 128 are there after 35 ms, all 128 go out.
            Post(generation, filter, std::move(batch), false, notes);
            // A moved-from vector has no promised content, so it is set empty before it is used
            // again.
            batch = {};
            posted = Clock::now();
            postedAny = true;
        }
    }
    if (lines.Failed())
        notes.error =
            "The service history could not be read to its start: it changed or became unreadable while it "
            "was read; Refresh reads it again";
    // Sent even when the batch is empty or reading failed, because this is what ends the busy
    // state. Rows found before a failure stay listed.
    Post(generation, filter, std::move(batch), true, notes);
}

// Called on a worker. The queued call runs in the model's own thread, and calls from one worker
// arrive in the order posted, which keeps the rows newest first.
void CServiceHistoryModel::Post(unsigned generation, bool filter, std::vector<std::uint64_t> lines, bool done,
                                const CHistoryScanEnd& notes) {
    QMetaObject::invokeMethod(
        this,
        [this, generation, filter, lines = std::move(lines), done, notes] {
            if (filter)
                TakeFilterBatch(generation, lines, done);
            else
                TakeIndexBatch(generation, lines, done, notes);
        },
        Qt::QueuedConnection);
}

void CServiceHistoryModel::TakeIndexBatch(unsigned generation, const std::vector<std::uint64_t>& lines, bool done,
                                          const CHistoryScanEnd& notes) {
    if (generation != m_indexGeneration) return;
    // An empty batch must skip the insertion, as its last row would lie before its first. Both
    // ends are inclusive: with 1 row held and 64 arriving, rows 1 to 64 are announced. While a
    // filter is on, the index grows unannounced because the table shows the matches.
    if (!lines.empty()) {
        const int first = static_cast<int>(m_index.size());
        if (!m_filtering) beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
        m_index.insert(m_index.end(), lines.begin(), lines.end());
        if (!m_filtering) endInsertRows();
    }
    if (done) {
        m_indexDone = true;
        // The scan's notes replace the old ones whole, so the error given to Open() is put back
        // unless the scan has one of its own.
        const std::string error = m_notes.error;
        m_notes = notes;
        if (m_notes.error.empty()) m_notes.error = error;
    }
    emit Progress();
}

void CServiceHistoryModel::TakeFilterBatch(unsigned generation, const std::vector<std::uint64_t>& lines, bool done) {
    if (generation != m_filterGeneration || !m_filtering) return;
    if (!lines.empty()) {
        const int first = static_cast<int>(m_matches.size());
        beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
        m_matches.insert(m_matches.end(), lines.begin(), lines.end());
        endInsertRows();
    }
    if (done) m_filterDone = true;
    emit Progress();
}

// A table has no child rows, hence 0 under a valid parent.
int CServiceHistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Shown().size());
}

int CServiceHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CServiceHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The titles stand in the order of the Column enum; a new column needs its title here at the
    // same place.
    static const char* const kTitles[] = {"Time (UTC)", "Unit", "Job", "File", "Result"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QString::fromLatin1(kTitles[section]);
}

// Works from the snapshot's own line list and shared bytes, so it still answers after the model
// has been filtered or reopened.
QJsonObject CServiceHistoryRows::Record(std::size_t row) const {
    return row < lines.size() ? ReadRecordLine(bytes.get(), lines[row]) : QJsonObject();
}

QJsonObject CServiceHistoryModel::Record(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    return ReadRecordLine(m_bytes.get(), Shown()[static_cast<std::size_t>(row)]);
}

QVariant CServiceHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const std::uint64_t line = Shown()[static_cast<std::size_t>(index.row())];
    // The top eight bits of the product choose one of the 256 slots, so shift and array size must
    // change together. Two lines may share a slot; the comparison below then replaces the older
    // one. Painting the five cells of a row costs one read of the file.
    CRow& row = m_rows[static_cast<std::size_t>((line * 0x9E3779B97F4A7C15ull) >> 56)];
    if (row.line != line) {
        // Noted before reading, so a line that turns out damaged is cached as well and not read
        // again for each cell.
        row.line = line;
        const QJsonObject r = ReadRecordLine(m_bytes.get(), line);
        if (r.isEmpty()) {
            row.cells = {QString(), QStringLiteral("?"), QString(), QString(),
                         QStringLiteral("(a damaged line, not a record)")};
            row.tips = row.cells;
        } else {
            // A record's fields are anyone's who can write the file: shown as text, escaped.
            for (int column = 0; column < ColumnCount; ++column) {
                // The cast relies on HistoryColumn having the same order as this model's Column.
                const auto cell = static_cast<HistoryColumn>(column);
                row.cells[static_cast<std::size_t>(column)] = ToQt(HistoryCellText(r, cell));
                row.tips[static_cast<std::size_t>(column)] = ToQt(HistoryCellToolTip(r, cell));
            }
        }
    }
    const auto column = static_cast<std::size_t>(index.column());
    return role == Qt::ToolTipRole ? row.tips[column] : row.cells[column];
}
