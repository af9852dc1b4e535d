#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Version.h"
#include "app/QSettingsBackend.h"
#include "ui/ExitSignals.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/QtMessageBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"
#include "ui/TabView.h"

namespace {

const QCommandLineOption kPortOption(
    QStringList{QStringLiteral("p"), QStringLiteral("port")},
    QStringLiteral("Use serial port <port> for this run, as if chosen on the Port page."), QStringLiteral("port"));
// --version only: -v is --verbose in j3cli, and must not mean something else here.
const QCommandLineOption kVersionOption(QStringLiteral("version"), QStringLiteral("Displays version information."));

void SetUpApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Ulvanter"));
    QCoreApplication::setApplicationName(QStringLiteral("J3 Utility"));
    QCoreApplication::setApplicationVersion(QStringLiteral(J3_VERSION_TEXT));
}

void SetUpParser(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral("Service utility for the Ulvanter J3 display unit"));
    parser.addHelpOption();
    parser.addOption(kVersionOption);
    parser.addOption(kPortOption);
}

// --help and --version are answered before the window system is asked for: they need no display
// (without one they ended in SIGABRT). Everything else, Qt's own options (-platform, -style) too,
// is left to the application.
void AnswerWithoutDisplay(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        asked = asked || arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "--version";
    }
    if (!asked) return;
    QCoreApplication core(argc, argv);
    SetUpApplication();
    QCommandLineParser parser;
    SetUpParser(parser);
    parser.process(core);  // exits for --help and a bad option
    if (parser.isSet(kVersionOption)) {
        std::printf("j3util %s\n", J3_VERSION_TEXT);
        std::exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    AnswerWithoutDisplay(argc, argv);
    QApplication app(argc, argv);
    SetUpApplication();
    QApplication::setDesktopFileName(QStringLiteral("j3util"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/j3util.png")));

    QCommandLineParser parser;
    SetUpParser(parser);
    parser.process(app);
    const QCommandLineOption& portOption = kPortOption;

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
