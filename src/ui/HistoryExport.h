#pragma once
#include <QObject>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "ui/ServiceHistoryModel.h"

// Export CSV of the Service History's rows, written on a worker: a million rows read and written
// on the window's thread held it up for seconds. The file is written whole beside the target and
// renamed over it, so a failed or cancelled export keeps the old file.
class CHistoryExport final : public QObject {
    Q_OBJECT

public:
    CHistoryExport() = default;
    // Cancels a running export: nothing is written.
    ~CHistoryExport() override;
    CHistoryExport(const CHistoryExport&) = delete;
    CHistoryExport& operator=(const CHistoryExport&) = delete;

    // Starts writing `rows` to `file`; `done` gets, on this thread, what failed (empty when the
    // file was written). False with `error` set when nothing could be written there at all.
    bool Start(const std::string& file, CServiceHistoryRows rows, std::function<void(const std::string&)> done,
               std::string& error);
    bool IsRunning() const { return m_running; }
    // Stops the export where it is: nothing is written, and its end is not told.
    void Cancel() { m_thread.request_stop(); }

private:
    void Run(const std::stop_token& stop, int fd, const std::string& temp, const std::string& file,
             const CServiceHistoryRows& rows, const std::function<void(const std::string&)>& done);

    bool m_running = false;
    std::jthread m_thread;
};
