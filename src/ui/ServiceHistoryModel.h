#pragma once
#include <QAbstractTableModel>
#include <QJsonObject>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/ServiceHistoryFile.h"
#include "app/ServiceHistoryScan.h"

// Rows of the history as the window showed them at one time, to be read on another thread.
struct CServiceHistoryRows {
    std::shared_ptr<IHistoryBytes> bytes;
    std::vector<std::uint64_t> lines;  // of the model's index
    // The row's record, read from the file; empty when its line is no record (any more).
    QJsonObject Record(std::size_t row) const;
};

// The rows of the Service History window: the file's records, newest first, each read from the
// file when it is shown. The file is appended in time order, so newest first is its lines from
// the end: a worker reads it from there and hands over an index of the records' lines (where each
// begins and how long it is) a batch at a time, and a filter runs on a worker over the same lines,
// its matches shown as they are found. What stays in memory is the index (8 bytes a record) and a
// few rows; the window's thread reads no more of the file than the rows it shows.
class CServiceHistoryModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TimeColumn, UnitColumn, JobColumn, FileColumn, ResultColumn, ColumnCount };

    explicit CServiceHistoryModel(QObject* parent = nullptr);
    ~CServiceHistoryModel() override;

    // Reads the file afresh; the filter set goes on.
    void Open(const std::string& path);
    // The same with the file's bytes given (null: no file; `error` says why when it is not simply missing).
    void Open(std::shared_ptr<IHistoryBytes> bytes, const std::string& error = {});
    void SetFilter(const CServiceHistoryFilter& filter);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row's record, read from the file; empty when the line is no record (any more).
    QJsonObject Record(int row) const;
    // The rows shown now, to be read elsewhere.
    CServiceHistoryRows ShownRows() const { return {m_bytes, {Shown().begin(), Shown().end()}}; }
    // The file's records indexed so far.
    std::size_t RecordCount() const { return m_index.size(); }
    bool IsFiltered() const { return m_filtering; }
    // The index or the filter is still being built.
    bool IsBusy() const { return !m_indexDone || (m_filtering && !m_filterDone); }
    // What the index found besides the records (once it is done): a torn last line, damaged lines,
    // a file that cannot be read.
    const CHistoryScanEnd& Notes() const { return m_notes; }

signals:
    // Rows came, or the index or the filter is done.
    void Progress();

private:
    void StartIndex();
    void StartFilter();
    void StopFilter();
    void TakeIndexBatch(unsigned generation, const std::vector<std::uint64_t>& lines, bool done,
                        const CHistoryScanEnd& notes);
    void TakeFilterBatch(unsigned generation, const std::vector<std::uint64_t>& lines, bool done);
    void Post(unsigned generation, bool filter, std::vector<std::uint64_t> lines, bool done,
              const CHistoryScanEnd& notes);
    void RunScan(const std::stop_token& stop, const std::shared_ptr<IHistoryBytes>& bytes, std::uint64_t end,
                 unsigned generation, bool filter, const CServiceHistoryFilter& wanted);
    const std::deque<std::uint64_t>& Shown() const { return m_filtering ? m_matches : m_index; }

    struct CRow {
        std::uint64_t line = UINT64_MAX;  // of the index
        std::array<QString, ColumnCount> cells;
        std::array<QString, ColumnCount> tips;  // the same as text, never as markup
    };

    std::shared_ptr<IHistoryBytes> m_bytes;
    std::uint64_t m_end = 0;  // the file's size when it was opened: the lines read
    // Deques: a million lines grow without a copy of them all at twice their size.
    std::deque<std::uint64_t> m_index;
    std::deque<std::uint64_t> m_matches;
    CServiceHistoryFilter m_filter;
    CHistoryScanEnd m_notes;
    unsigned m_indexGeneration = 0, m_filterGeneration = 0;
    bool m_indexDone = true, m_filterDone = true, m_filtering = false;
    mutable std::array<CRow, 256> m_rows;  // the rows read last, by their line
    std::jthread m_indexThread, m_filterThread;
};
