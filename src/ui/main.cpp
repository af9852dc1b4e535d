#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include "Version.h"
#include "app/QSettingsBackend.h"
#include "ui/ExitSignals.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/QtMessageBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"
#include "ui/TabView.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ulvanter"));
    QApplication::setApplicationName(QStringLiteral("J3 Utility"));
    QApplication::setApplicationVersion(QStringLiteral(J3_VERSION_TEXT));
    QApplication::setDesktopFileName(QStringLiteral("j3util"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/j3util.png")));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Service utility for the Ulvanter J3 display unit"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringList{QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Use serial port <port> for this run, as if chosen on the Port page."), QStringLiteral("port"));
    parser.addOption(portOption);
    parser.process(app);

    CQtMessageLoop loop;
    CMessageLoopScope loopScope(loop);
    CQtMessageBox boxes;
    SetMessageBoxHandler(&boxes);
    int result = 0;
    {
        CQSettingsBackend settings;
        CMainFrame frame(settings);
        frame.Create(FromQt(parser.value(portOption)));
        CExitSignals exitSignals([&frame] { frame.close(); });
        frame.show();
        // With no port chosen (the first start, or the stored adapter is gone), offer to look
        // for the J3 on every port once the window is up.
        if (frame.Model().Port.Get().empty()) {
            if (auto* page = qobject_cast<CPortPage*>(frame.TabView()->Page(CTabView::PORT_PAGE)))
                QTimer::singleShot(0, page, &CPortPage::OfferFindJ3);
        }
        result = QApplication::exec();
    }
    SetMessageBoxHandler(nullptr);
    return result;
}
