/*
 * Sets up the application's identity, reads the command line, installs the Qt message loop and
 * message box handler, then runs the main frame until the event loop ends. The loop and the
 * handler come first because the frame is created and destroyed while they are in place.
 */
#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include "Version.h"
#include "app/QSettingsBackend.h"
#include "ui/MainFrame.h"
#include "ui/QtMessageBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"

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
    // Help, version and unknown options end the program inside process(), before a window or the
    // settings are created.
    parser.process(app);

    CQtMessageLoop loop;
    CMessageLoopScope loopScope(loop);
    CQtMessageBox boxes;
    SetMessageBoxHandler(&boxes);
    int result = 0;
    {
        // The frame refers to the settings, so it is declared after them and destroyed first. The
        // block ends both before the box handler is removed.
        CQSettingsBackend settings;
        CMainFrame frame(settings);
        // Without the option the value is an empty string.
        frame.Create(FromQt(parser.value(portOption)));
        frame.show();
        result = QApplication::exec();
    }
    SetMessageBoxHandler(nullptr);
    return result;
}
