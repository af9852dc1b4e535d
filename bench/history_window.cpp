// The Service History window on a shop's history of 10^6 records (about 490 MB): how long it
// takes to show its first rows, to index the whole file, to scroll to the oldest record and for
// a typed filter to return to the window, and the process's peak memory. It froze j3util for
// 13 s and took 3.5 GB to open such a file, and every key typed in a filter took 2 s. Goals: the
// first rows in under 1 s, a key typed back in under 50 ms, peak memory (RSS) under 64 MB.
// Run by hand: bench_history_window [records] (offscreen, no display needed).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "HistoryBenchFile.h"
#include "ui/ServiceHistoryDlg.h"
#include "ui/ServiceHistoryModel.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024;  // kB on Linux
}

// Runs the loop until done() (or 120 s); the seconds it took.
double Until(const std::function<bool()>& done) {
    const Clock::time_point start = Clock::now();
    while (!done() && Seconds(start) < 120) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long records = argc > 1 ? std::atoll(argv[1]) : 1000000;
    char path[] = "/tmp/j3-history-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || !history_bench::WriteHistory(path, records)) {
        std::perror("history_window: the history could not be written in /tmp");
        return 1;
    }
    ::close(fd);
    const double baseline = PeakMegabytes();

    const Clock::time_point opened = Clock::now();
    CServiceHistoryDlg dialog(path);
    dialog.show();
    QTableView* table = dialog.Table();
    Until([&] { return table->model()->rowCount() > 0 && !table->selectionModel()->selectedRows().isEmpty(); });
    const double first = Seconds(opened);  // from the window's making to its newest row selected
    Until([&] { return !dialog.IsBusy(); });
    const double indexed = Seconds(opened);
    const auto shown = static_cast<long long>(table->model()->rowCount());

    // Down to the oldest record and back up, drawn as a user scrolls.
    Clock::time_point start = Clock::now();
    QScrollBar* bar = table->verticalScrollBar();
    for (int step = 0; step <= 20; ++step) {
        bar->setValue(bar->maximum() / 20 * step);
        QApplication::processEvents();
    }
    table->scrollToBottom();
    QApplication::processEvents();
    const double scrolled = Seconds(start);

    // A unit's serial number typed key by key: each key returns to the window at once.
    double slowestKey = 0;
    for (const QString& typed : {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("104"),
                                 QStringLiteral("1042"), QStringLiteral("10421")}) {
        start = Clock::now();
        dialog.UnitFilter()->setText(typed);
        QApplication::processEvents();
        slowestKey = std::max(slowestKey, Seconds(start));
    }
    const double filtered = Until([&] { return !dialog.IsBusy(); });
    const auto matches = static_cast<long long>(table->model()->rowCount());
    // Any text shown, of any unit: every record parsed, on the worker.
    dialog.UnitFilter()->clear();
    start = Clock::now();
    dialog.TextFilter()->setText(QStringLiteral("unit lost"));
    QApplication::processEvents();
    slowestKey = std::max(slowestKey, Seconds(start));
    const double textFiltered = Until([&] { return !dialog.IsBusy(); });
    const auto textMatches = static_cast<long long>(table->model()->rowCount());
    const double peak = PeakMegabytes();
    ::unlink(path);

    const bool ok = first < 1.0 && slowestKey < 0.05 && peak < 64 && shown == records;
    std::printf(
        "history window: %lld records; first rows in %.3f s (goal < 1 s), all indexed in %.2f s, scrolled "
        "to the oldest in %.3f s\n",
        shown, first, indexed, scrolled);
    std::printf(
        "history window: a key typed in a filter back in %.1f ms at most (goal < 50 ms); unit 10421 found "
        "(%lld) in %.2f s, \"unit lost\" (%lld) in %.2f s\n",
        slowestKey * 1000, matches, filtered, textMatches, textFiltered);
    std::printf("history window: peak memory %.1f MB, %.1f MB before it opened (goal < 64 MB) %s\n", peak, baseline,
                ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
