// Serial servers: the Port page's list with one that answers and one that is down, the one that
// is down chosen, and the Options dialog's list of them.
#include <QAbstractItemView>
#include <QLineEdit>
#include <QListWidget>

#include "Shots.h"
#include "frontend/NetworkPortList.h"
#include "model/Model.h"
#include "support/TcpPorts.h"
#include "ui/MainFrame.h"
#include "ui/NetworkPortsEditor.h"
#include "ui/OptionsDlg.h"
#include "ui/PortPage.h"
#include "ui/QtText.h"
#include "ui/TabView.h"

J3_SHOTS(NetworkPorts) {
    if (!shots.ShowPage(CTabView::PORT_PAGE)) return;
    CModel& model = shots.Model();
    // A socket that takes connections stands in for a server that is up; nothing listens on the other.
    const CTcpListener up;
    const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
    const std::string before = model.NetworkPorts.Get();
    model.NetworkPorts.Set(FormatNetworkPortList({{up.Server(), "Test rack 3, line A"}, {down, "Plant, cabinet 2"}}));
    auto* port = static_cast<CPortPage*>(shots.Frame().TabView()->Page(CTabView::PORT_PAGE));
    CPortComboBox* list = port->PortList();
    const auto marked = [&] {
        for (int i = 0; i < list->count(); ++i)
            if (list->itemText(i).contains(QStringLiteral("unreachable"))) return true;
        return false;
    };
    shots.WaitFor(marked, 5000);
    list->showPopup();
    if (shots.WaitFor([&] { return list->view()->isVisible(); }, 5000))
        shots.Save(list->view()->window(), QStringLiteral("PortPage-NetworkPorts-Open"));
    list->hidePopup();
    // Choosing the server that is down: the box that says so, then the page with it chosen. The
    // port opens through the links chosen by the name, as in the program, not the unit in-process.
    ISerialLinkFactory* unitLinks = model.m_port.GetLinkFactory();
    model.m_port.SetLinkFactory(nullptr);
    for (int i = 0; i < list->count(); ++i) {
        if (!list->itemText(i).contains(QStringLiteral("unreachable"))) continue;
        shots.ExpectBox(QStringLiteral("PortPage-NetworkPort-NotReached"));
        list->setCurrentIndex(i);
        emit list->activated(i);
        shots.Save(&shots.Frame(), QStringLiteral("PortPage-NetworkPort-Chosen"));
        break;
    }
    model.m_port.SetLinkFactory(unitLinks);

    shots.SaveModal(QStringLiteral("OptionsDialog-SerialServers"), [&] {
        COptionsDlg options(model, &shots.Frame());
        CNetworkPortsEditor& servers = *options.NetworkPorts();
        // A server typed again is refused with the reason under the list.
        servers.ServerEdit()->setText(ToQt("rfc2217://" + down));
        servers.DescriptionEdit()->setText(QStringLiteral("again"));
        servers.Add();
        servers.List()->setCurrentRow(0);
        options.exec();
    });
    model.NetworkPorts.Set(before);
}
