// The Port page's list, opened: every port with what it is.
#include <QAbstractItemView>
#include <QLineEdit>

#include "Shots.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/TabView.h"

J3_SHOTS(PortList) {
    if (!shots.ShowPage(CTabView::PORT_PAGE)) return;
    auto* port = static_cast<CPortPage*>(shots.Frame().TabView()->Page(CTabView::PORT_PAGE));
    CPortComboBox* list = port->PortList();
    list->showPopup();
    if (shots.WaitFor([&] { return list->view()->isVisible(); }, 5000)) {
        shots.Save(list->view()->window(), QStringLiteral("PortPage-PortList-Open"));
    }
    list->hidePopup();
}

// A port typed into the field: the hint under it, then the box for a port that is not there.
J3_SHOTS(PortTyped) {
    if (!shots.ShowPage(CTabView::PORT_PAGE)) return;
    auto* port = static_cast<CPortPage*>(shots.Frame().TabView()->Page(CTabView::PORT_PAGE));
    QLineEdit* field = port->PortList()->lineEdit();
    field->setText(QStringLiteral("/dev/ttyUSB9"));
    emit field->textEdited(field->text());
    shots.Save(&shots.Frame(), QStringLiteral("PortPage-TypedPort"));
    shots.ExpectBox(QStringLiteral("PortPage-SerialPortError-NotThere"));
    port->TestCommunications();
    shots.Save(&shots.Frame(), QStringLiteral("PortPage-TypedPort-Refused"));
}
