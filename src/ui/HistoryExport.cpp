/*
 * Writes the rows as CSV on a worker thread, into a temporary file that takes the target's name
 * only after every write, the fsync and the close have succeeded. Start creates that file and
 * hands it to Run, which owns the descriptor and the name from then on. The result returns as a
 * queued call to the object's thread, so m_running is changed only outside the worker.
 */
#include "ui/HistoryExport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/ServiceHistoryFile.h"

namespace {

bool WriteAll(int fd, const std::string& data) {
    // write may take only part of the data, so the loop goes on from what was accepted.
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CHistoryExport::~CHistoryExport() {
    // Joining here keeps `this` valid for as long as Run uses it.
    m_thread.request_stop();
    if (m_thread.joinable()) m_thread.join();
}

bool CHistoryExport::Start(const std::string& file, CServiceHistoryRows rows,
                           std::function<void(const std::string&)> done, std::string& error) {
    if (m_thread.joinable()) m_thread.join();  // the last one has told its end
    // Beside the target, because rename cannot cross file systems; mkstemp puts the real name into
    // temp.
    std::string temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    m_running = true;
    m_thread = std::jthread([this, fd, temp, file, rows = std::move(rows), done = std::move(done)](
                                const std::stop_token& stop) { Run(stop, fd, temp, file, rows, done); });
    return true;
}

void CHistoryExport::Run(const std::stop_token& stop, int fd, const std::string& temp, const std::string& file,
                         const CServiceHistoryRows& rows, const std::function<void(const std::string&)>& done) {
    constexpr std::size_t kChunk = 256 * 1024;
    std::string chunk = ServiceHistoryCsvHeader();
    bool written = true;
    for (std::size_t row = 0; written && row < rows.lines.size() && !stop.stop_requested(); ++row) {
        chunk += ServiceHistoryCsvRow(rows.Record(row));
        if (chunk.size() >= kChunk) {
            written = WriteAll(fd, chunk);
            chunk.clear();
        }
    }
    written = written && WriteAll(fd, chunk) && ::fsync(fd) == 0;
    // The text is taken before close, which may overwrite errno.
    std::string error = written ? std::string() : std::strerror(errno);
    // A close error counts only when nothing failed earlier, so the first cause is kept.
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    if (stop.stop_requested()) written = false;
    if (written && std::rename(temp.c_str(), file.c_str()) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    if (!written) ::unlink(temp.c_str());
    if (stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this,
        [this, error, done] {
            m_running = false;
            done(error);
        },
        Qt::QueuedConnection);
}
