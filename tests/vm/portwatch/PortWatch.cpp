// vm_port_watch: j3util's main window (offscreen) on the system's own ports, for the guest tier.
// Prints the Port page's list whenever it changes ("ports: A | B") and the status line whenever
// it changes ("status: ..."), so a script in the guest can follow a hot-plug as a user sees it.
// The argument is the port chosen at start.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "platform/SettingsBackend.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"
#include "ui/TabView.h"

namespace {

void PrintChange(const char* what, const QString& now, QString& shown) {
    if (now == shown) return;
    shown = now;
    std::printf("%s: %s\n", what, FromQt(now).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CQtMessageLoop loop;
    CMessageLoopScope loopScope(loop);
    CMemorySettingsBackend settings;
    CMainFrame frame(settings);
    frame.Create(argc > 1 ? argv[1] : "");
    frame.show();
    auto* page = qobject_cast<CPortPage*>(frame.TabView()->Page(CTabView::PORT_PAGE));
    if (page == nullptr) return 1;
    QString shownList, shownStatus;
    // What the user would see, looked at as often as a person could notice a change.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QStringList items;
        for (int i = 0; i < page->PortList()->count(); ++i) items << page->PortList()->itemText(i);
        PrintChange("ports", items.join(QStringLiteral(" | ")), shownList);
        PrintChange("status", frame.StatusText(), shownStatus);
    });
    watch.start(20);
    return QApplication::exec();
}
