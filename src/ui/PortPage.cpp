/*
 * Lets the user pick a serial port, starts or closes contact through the model's contact machine,
 * and reports the outcome. m_ports holds the sorted ports in the order of the list's items, so one
 * index serves both, and FillList replaces the two together. A choice from the list goes into the
 * model's Port value; while the page is subscribed, the change message comes back through
 * OnModelMessage to SelectPrefix, which brings the list into line. FillList and SelectPrefix block
 * the list's signals, so the description is refreshed by an explicit call afterwards.
 */
#include "ui/PortPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/PortSelection.h"
#include "platform/MessageBox.h"
#include "text/StringTable.h"
#include "ui/QtText.h"

namespace {

std::vector<SerialPortInfo> SystemPorts() { return EnumerateSerialPortsDetailed(); }

// The static is built on first use, so a source can be set before a page exists; it is shared by
// all pages.
CPortPage::PortSource& PortSourceSlot() {
    static CPortPage::PortSource source;
    return source;
}

}  // namespace

void CPortComboBox::showPopup() {
    // Emitted before the base class opens the list, so a directly connected slot has refilled it
    // by the time it appears.
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

void CPortPage::SetPortSource(PortSource source) { PortSourceSlot() = std::move(source); }

CPortPage::CPortPage(CModel& model, QWidget* parent) : CPage(model, QStringLiteral("Port"), "Port.htm", parent) {
    auto* label = new QLabel(QStringLiteral("Choose Serial Port connected to J3:"), this);
    m_portList = new CPortComboBox(this);
    m_portList->setEditable(true);
    // Typed text must not become an item, since it would have no partner in m_ports.
    m_portList->setInsertPolicy(QComboBox::NoInsert);
    m_portList->setMinimumContentsLength(24);
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portList->setToolTip(ToQt(LoadString(IDS_TIP_CHOOSE_PORT)));
    label->setBuddy(m_portList);
    m_refresh = new QPushButton(QStringLiteral("Refresh Port List"), this);
    m_test = new QPushButton(QStringLiteral("Test Communications"), this);
    m_test->setDefault(true);
    m_test->setToolTip(ToQt(LoadString(IDS_TIP_TEST_COMMUNICATIONS)));
    m_closePort = new QPushButton(QStringLiteral("Close Port"), this);
    m_closePort->setToolTip(ToQt(LoadString(IDS_TIP_CLOSE_PORT)));
    m_closePort->setEnabled(false);
    m_description = new QLabel(this);
    m_description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_description->setForegroundRole(QPalette::PlaceholderText);

    auto* group = new QGroupBox(QStringLiteral("Serial Port"), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(label, 0, 0, 1, 2);
    grid->addWidget(m_portList, 1, 0);
    grid->addWidget(m_refresh, 1, 1);
    grid->addWidget(m_description, 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_test);
    buttons->addWidget(m_closePort);
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);
    setTabOrder(m_portList, m_refresh);
    setTabOrder(m_refresh, m_test);
    setTabOrder(m_test, m_closePort);

    // Only a choice from the list stores a port; typed text and the page's own selecting do not.
    connect(m_portList, &QComboBox::activated, this, [this](int index) { StoreSelectedPort(index); });
    connect(m_portList, &QComboBox::currentIndexChanged, this, [this] { ShowDescription(); });
    connect(m_portList, &CPortComboBox::aboutToShowPopup, this, [this] { RefreshPortList(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { RefreshPortList(); });
    connect(m_test, &QPushButton::clicked, this, [this] { TestCommunications(); });
    connect(m_closePort, &QPushButton::clicked, this, [this] { ClosePort(); });

    WatchWhileShown({&m_model.FirmwareStatus, &m_model.Port, &m_model.PortOpen});

    // Initialisation: a stored port that is no longer offered is forgotten, and the frame
    // closes the port.
    FillList({});
    const int stored = FindPortItem(m_ports, m_model.Port.m_value);
    if (stored >= 0) {
        m_portList->setCurrentIndex(stored);
    } else {
        m_portList->setCurrentIndex(-1);
        m_model.Port.Set({});
    }
    // Called outright because currentIndexChanged stays silent when the index is the one FillList
    // left.
    ShowDescription();
}

void CPortPage::showEvent(QShowEvent* event) {
    CPage::showEvent(event);
    m_test->setFocus(Qt::OtherFocusReason);
}

void CPortPage::FillList(const std::string& keep) {
    m_ports = SortPortList(PortSourceSlot() ? PortSourceSlot()() : SystemPorts());
    // clear() and addItem() move the current index, which would otherwise fire currentIndexChanged
    // while the list is half built.
    const QSignalBlocker quiet(m_portList);
    m_portList->clear();
    for (size_t i = 0; i < m_ports.size(); ++i) {
        m_portList->addItem(ToQt(m_ports[i].name));
        if (!m_ports[i].description.empty())
            m_portList->setItemData(static_cast<int>(i), ToQt(m_ports[i].description), Qt::ToolTipRole);
    }
    m_portList->setCurrentIndex(FindPortItem(m_ports, keep));
}

void CPortPage::RefreshPortList() {
    // Only a selected item is carried over. Other text in the edit field is lost when the list is
    // cleared, while the model's Port stays as it was.
    const int current = m_portList->currentIndex();
    const std::string keep = current >= 0 ? FromQt(m_portList->itemText(current)) : std::string();
    FillList(keep);
    ShowDescription();
}

// Shows the model's port without writing it back, so one Port change cannot set off another.
void CPortPage::SelectPrefix(const std::string& prefix) {
    const int index = FindPortItem(m_ports, prefix);
    const QSignalBlocker quiet(m_portList);
    m_portList->setCurrentIndex(index);
    // A port given on the command line need not be in the list: show what is in use.
    if (index < 0) m_portList->setEditText(ToQt(prefix));
    ShowDescription();
}

void CPortPage::StoreSelectedPort(int index) {
    // The index is checked against m_ports, and one outside it stores an empty name, which
    // TestCommunications takes as no port chosen. With three ports, index 2 stores the third name,
    // while -1 or 3 stores an empty string.
    m_model.Port.Set(index >= 0 && index < static_cast<int>(m_ports.size()) ? m_ports[index].name : std::string());
}

void CPortPage::TestCommunications() {
    if (!m_model.Port.m_value.empty()) {
        // The outcome is not reported here but in OnModelMessage, when the firmware status message
        // arrives.
        m_model.m_pContactMachine->Connect();
        return;
    }
    MessageBox(GetHwnd(), LoadString(IDS_CHOOSE_PORT), LoadString(IDS_SELECT_PORT_CAPTION), MB_ICONERROR);
    // Opening the list also emits aboutToShowPopup, so the user chooses from freshly read ports.
    m_portList->showPopup();
}

void CPortPage::ClosePort() { m_model.m_pContactMachine->ClosePort(); }

void CPortPage::ShowDescription() {
    const int index = m_portList->currentIndex();
    // The index is tested before it is used, since it is -1 when nothing is selected; that case
    // and a port without a description both blank the label.
    const bool known = index >= 0 && index < static_cast<int>(m_ports.size()) && !m_ports[index].description.empty();
    m_description->setText(known ? ToQt(m_ports[index].description) : QString());
}

LRESULT CPortPage::OnModelMessage(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_FIRMWARE_STATUS:
            // The message of subscribing itself arrives before the page counts as subscribed.
            if (IsSubscribed()) {
                if (const auto outcome = GetPortOutcome(m_model))
                    MessageBox(GetHwnd(), outcome->text, LoadString(IDS_STATUS_CAPTION), outcome->icon);
            }
            break;
        case WM_PORT:
            SelectPrefix(m_model.Port.m_value);
            break;
        case WM_PORT_OPEN:
            // The button starts disabled, and the message delivered on subscribing sets it right
            // as the page is shown.
            m_closePort->setEnabled(m_model.PortOpen.m_value != 0);
            break;
        default:
            break;
    }
    return 0;
}
