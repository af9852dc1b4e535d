// The main window with each page, and the boxes of the Port page.
#include <QPushButton>

#include "Shots.h"
#include "ui/MainFrame.h"
#include "ui/Page.h"
#include "ui/PortPage.h"
#include "ui/TabView.h"

J3_SHOTS(Shell) {
    CTabView& tabs = *shots.Frame().TabView();
    for (int index = 0; index < CTabView::PAGE_COUNT; ++index) {
        if (!shots.ShowPage(index)) continue;
        shots.WaitForContact();  // a page may ask the unit again when it is shown
        QString name = tabs.Page(index)->Title();
        name.remove(QLatin1Char(' '));
        shots.Save(&shots.Frame(), QStringLiteral("MainWindow-") + name);
    }

    shots.ShowPage(CTabView::PORT_PAGE);
    auto* port = static_cast<CPortPage*>(tabs.Page(CTabView::PORT_PAGE));
    auto boxSaved = [&] { return shots.Model().m_pContactMachine->IsFinished() != FALSE; };

    // The outcome of Test Communications with the unit running its firmware.
    shots.ExpectBox(QStringLiteral("PortPage-Status-Running"));
    port->TestButton()->click();
    shots.WaitFor(boxSaved);

    // A unit waiting in its boot loader.
    shots.ExpectBox(QStringLiteral("PortPage-Status-BootLoader"));
    SimDeviceOptions bootLoader;
    bootLoader.startInBootLoader = true;
    shots.UseSimulatedUnit(bootLoader);

    // A unit that stops answering: the revisions read again over the open port get no answer.
    SimFaultPlan silentLater;
    silentLater.silentAfter = 9;  // the first contact run's commands
    shots.UseSimulatedUnit({}, silentLater);
    shots.ExpectBox(QStringLiteral("PortPage-Status-NotResponding"));
    shots.Model().m_pContactMachine->QueryRevisions();
    shots.WaitForContact();

    // Test Communications with no port chosen.
    shots.Model().Port.Set({});
    shots.WaitForContact();
    shots.ExpectBox(QStringLiteral("PortPage-SelectSerialPort"));
    port->TestButton()->click();
    port->PortList()->hidePopup();
    shots.Save(&shots.Frame(), QStringLiteral("MainWindow-Port-NoPortChosen"));
}
