// Cost of a line in an activity log below its size limit and at it. At the limit the oldest
// lines make room; removing one block per new line re-laid out the whole document every time
// (28 ms a line). Goal: a line at the limit costs no more than twice a line below it.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ui/RichEditCtrlContext.h"

namespace {

constexpr int kLimit = 0x200000;  // the Firmware page's activity log
constexpr int kLineLength = 100;  // a long status line with its time stamp

QString Line(int i) { return QStringLiteral("%1 ").arg(i, 8, 10, QLatin1Char('0')) + QString(kLineLength - 9, 'x'); }

// Mean milliseconds per line over `lines` appends, with the events between them handled as
// the desktop's loop would.
double MsPerLine(CRichEditCtrlContext& log, int& next, int lines) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < lines; ++i) {
        log.AppendLine(Line(next++));
        if (i % 50 == 0) QApplication::processEvents();
    }
    QApplication::processEvents();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double factor = argc > 1 ? std::atof(argv[1]) : 2.0;
    CRichEditCtrlContext log;
    log.setReadOnly(true);
    log.setLineWrapMode(QTextEdit::WidgetWidth);
    log.SetCharacterLimit(kLimit);
    log.resize(700, 400);
    log.show();

    int next = 0;
    // Fill to just below the limit, then measure there.
    const int belowLines = kLimit / (kLineLength + 1) - 3000;
    for (int i = 0; i < belowLines; ++i) log.AppendLine(Line(next++));
    QApplication::processEvents();
    const double below = MsPerLine(log, next, 2000);
    // Past the limit: enough lines for several trims.
    const double at = MsPerLine(log, next, 30000);
    const bool ok = at <= factor * below + 0.01;
    std::printf("activity log: %.4f ms a line below the limit, %.4f ms at the limit (goal: at most %.1f x below) %s\n",
                below, at, factor, ok ? "ok" : "MISSED");
    std::printf("activity log: %d characters held, limit %d\n", log.document()->characterCount(), kLimit);
    return ok && log.document()->characterCount() <= kLimit ? 0 : 1;
}
