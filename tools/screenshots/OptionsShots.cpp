// View > Options...: as it opens, and after a Test that could not reach the server.
#include <QLineEdit>
#include <QPushButton>

#include "Shots.h"
#include "ui/MainFrame.h"
#include "ui/OptionsDlg.h"

J3_SHOTS(Options) {
    CMainFrame& frame = shots.Frame();
    shots.SaveModal(QStringLiteral("OptionsDialog"), [&] {
        COptionsDlg options(shots.Model(), &frame);
        options.exec();
    });
    shots.SaveModal(QStringLiteral("OptionsDialog-TestFailed"), [&] {
        COptionsDlg options(shots.Model(), &frame);
        // Nothing listens on port 1 of this machine: the check fails at once, as an unreachable
        // server does.
        options.ServerEdit()->setText(QStringLiteral("ftp://127.0.0.1:1/"));
        options.TestServer();
        shots.WaitFor([&] { return !options.IsChecking(); });
        options.exec();
    });
}
