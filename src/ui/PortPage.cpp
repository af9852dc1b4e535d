#include "ui/PortPage.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "frontend/PortSelection.h"
#include "frontend/ResultReport.h"
#include "frontend/UnitSerial.h"
#include "platform/MessageBox.h"
#include "serial/NetworkPortName.h"
#include "serial/OpenError.h"
#include "text/ErrorText.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/QtText.h"

namespace {

// udev makes the by-id links a moment after the device node: list the port once both are there.
constexpr int kSettleMs = 300;

}  // namespace

void CPortComboBox::showPopup() {
    // Emitted before the base class opens the list, so a directly connected slot has refilled it
    // by the time it appears.
    emit aboutToShowPopup();
    QComboBox::showPopup();
}

CPortPage::CPortPage(CModel& model, QWidget* parent, IPortSource* ports)
    : CPage(model, QStringLiteral("Port"), "Port.htm", parent) {
    if (ports == nullptr) {
        m_systemPorts = std::make_unique<CSystemPortSource>();
        ports = m_systemPorts.get();
    }
    m_source = ports;
    auto* label = new QLabel(QStringLiteral("&Choose Serial Port connected to J3:"), this);
    m_portList = new CPortComboBox(this);
    m_portList->setEditable(true);
    m_portList->setInsertPolicy(QComboBox::NoInsert);
    // Completing against the items would fill in their descriptions: a typed port stays as typed.
    m_portList->setCompleter(nullptr);
    m_portList->lineEdit()->installEventFilter(this);
    m_portList->setMinimumContentsLength(24);
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portList->setToolTip(ToQt(LoadString(IDS_TIP_CHOOSE_PORT)));
    label->setBuddy(m_portList);
    // On Linux a combo box reads out its text as its name; the label's words say what it is for.
    m_portList->setAccessibleName(QStringLiteral("Serial port connected to J3"));
    m_portList->lineEdit()->setAccessibleName(m_portList->accessibleName());
    m_refresh = new QPushButton(QStringLiteral("&Refresh Port List"), this);
    m_find = new QPushButton(QStringLiteral("F&ind J3"), this);
    m_find->setToolTip(ToQt(LoadString(IDS_TIP_FIND_J3)));
    m_test = new QPushButton(QStringLiteral("&Test Communications"), this);
    m_test->setDefault(true);
    m_test->setToolTip(ToQt(LoadString(IDS_TIP_TEST_COMMUNICATIONS)));
    m_closePort = new QPushButton(QStringLiteral("C&lose Port"), this);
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
    buttons->addWidget(m_find);
    buttons->addStretch(1);
    grid->addLayout(buttons, 3, 0, 1, 2);
    // The unit's serial number: asked once a J3 answers, for the unit on this port.
    m_serialRow = new QGroupBox(QStringLiteral("Unit"), this);
    auto* serialLabel = new QLabel(QStringLiteral("&Serial number:"), m_serialRow);
    m_serialField = new QLineEdit(m_serialRow);
    m_serialField->setMaxLength(5);
    m_serialField->setAccessibleName(QStringLiteral("Serial number of the unit"));
    m_serialField->setMaximumWidth(m_serialField->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    serialLabel->setBuddy(m_serialField);
    m_serialText = new QLabel(m_serialRow);
    m_serialText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_serialChange = new QPushButton(QStringLiteral("Chan&ge"), m_serialRow);
    m_serialHint = new QLabel(m_serialRow);
    m_serialHint->setWordWrap(true);
    auto* serialGrid = new QGridLayout(m_serialRow);
    serialGrid->addWidget(serialLabel, 0, 0);
    serialGrid->addWidget(m_serialField, 0, 1);
    serialGrid->addWidget(m_serialText, 0, 2);
    serialGrid->addWidget(m_serialChange, 0, 3);
    serialGrid->setColumnStretch(4, 1);
    serialGrid->addWidget(m_serialHint, 1, 0, 1, 5);
    m_serialRow->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_serialRow);
    layout->addStretch(1);
    setTabOrder(m_portList, m_refresh);
    setTabOrder(m_refresh, m_test);
    setTabOrder(m_test, m_closePort);
    setTabOrder(m_closePort, m_find);
    setTabOrder(m_find, m_serialField);
    setTabOrder(m_serialField, m_serialChange);

    // A choice from the list stores a port, and so does a typed port once it is used; the page's
    // own selecting does not.
    connect(m_portList, &QComboBox::activated, this, [this](int index) { StoreSelectedPort(index); });
    connect(m_portList, &QComboBox::currentIndexChanged, this, [this] {
        m_typing = false;
        ShowDescription();
    });
    connect(m_portList->lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_typing = true;
        ShowDescription();
    });
    connect(m_portList, &CPortComboBox::aboutToShowPopup, this, [this] { RefreshPortList(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { RefreshPortList(); });
    connect(m_test, &QPushButton::clicked, this, [this] { TestCommunications(); });
    connect(m_closePort, &QPushButton::clicked, this, [this] { ClosePort(); });
    connect(m_find, &QPushButton::clicked, this, [this] { FindJ3(); });
    connect(m_serialField, &QLineEdit::returnPressed, this, [this] { UseTypedUnitSerial(); });
    // A number given wrong would name another unit in every record from here on.
    connect(m_serialChange, &QPushButton::clicked, this, [this] { m_model.ForgetUnitSerial(); });

    // The list follows the system: a change in a watched folder is read once it has settled.
    m_watcher = new QFileSystemWatcher(this);
    m_settle = new QTimer(this);
    m_settle->setSingleShot(true);
    m_settle->setInterval(kSettleMs);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_settle, qOverload<>(&QTimer::start));
    connect(m_settle, &QTimer::timeout, this, [this] { OnFoldersChanged(); });
    WatchFolders();

    WatchWhileShown({&m_model.FirmwareStatus, &m_model.Port, &m_model.PortOpen, &m_model.NetworkPorts,
                     &m_model.SerialNumber, &m_model.Device});
    m_servers =
        std::make_unique<CServerReachability>([this](const std::string& port, const ServerReach& before,
                                                     const ServerReach& now) { OnServerChanged(port, before, now); });

    // Initialisation: a stored port that is no longer offered is forgotten, and the frame
    // closes the port.
    FillList();
    CheckServers();
    const int stored = FindPortItem(m_ports, m_model.Port.Get());
    if (stored >= 0) {
        m_portList->setCurrentIndex(stored);
    } else {
        m_portList->setCurrentIndex(-1);
        m_model.Port.Set({});
    }
    ShowDescription();
}

CPortPage::~CPortPage() = default;

void CPortPage::showEvent(QShowEvent* event) {
    CPage::showEvent(event);
    if (m_serialField->isVisibleTo(this))
        m_serialField->setFocus(Qt::OtherFocusReason);
    else
        m_test->setFocus(Qt::OtherFocusReason);
}

void CPortPage::OnPageHidden() {
    // Typing that was not used is given up: the field goes back to the port in use.
    if (m_typing) ShowStoredPort();
}

bool CPortPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_portList->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // As the default button does; not while Find J3 holds the ports.
            if (m_test->isEnabled()) TestCommunications();
            return true;
        }
    }
    return CPage::eventFilter(watched, event);
}

void CPortPage::FillList() {
    std::vector<SerialPortInfo> ports = m_source->ListPorts();
    for (const NetworkPortEntry& entry : ParseNetworkPortList(m_model.NetworkPorts.Get())) {
        // The server we are connected to is reached, whatever an earlier check found.
        const std::string name = GetNetworkPortName(entry);
        ports.push_back(GetNetworkPortInfo(
            entry, IsPortInUse(name) ? ServerReach{ServerReach::State::Reachable, 0} : m_servers->Get(name)));
    }
    m_ports = SortPortList(std::move(ports));
    const QSignalBlocker quiet(m_portList);
    m_portList->clear();
    for (size_t i = 0; i < m_ports.size(); ++i) {
        const std::string& name = m_ports[i].name;
        m_portList->addItem(
            ToQt(GetPortItemText(m_ports[i], IsNetworkPortName(name) ? std::string() : m_source->GetStableName(name))));
        if (!m_ports[i].description.empty())
            m_portList->setItemData(static_cast<int>(i), ToQt(m_ports[i].description), Qt::ToolTipRole);
    }
    m_portList->setCurrentIndex(-1);
}

bool CPortPage::IsPortInUse(const std::string& name) const {
    return m_model.PortOpen.Get() != 0 && name == m_model.m_port.GetPortName();
}

void CPortPage::CheckServers() {
    std::vector<std::string> servers;
    for (const NetworkPortEntry& entry : ParseNetworkPortList(m_model.NetworkPorts.Get())) {
        // The server of the port in use holds it for us: a second connection would be turned away.
        const std::string name = GetNetworkPortName(entry);
        if (!IsPortInUse(name)) servers.push_back(name);
    }
    m_servers->Check(servers);
}

void CPortPage::OnServerChanged(const std::string& port, const ServerReach& before, const ServerReach& now) {
    if (const std::string line = DescribeReachChange(port, before, now); !line.empty())
        SendTextMessage(GetTopLevelWindow(GetHwnd()), WM_PAGE_LOG, line);
    // The item is told in place: the list may be open in front of the user.
    for (const NetworkPortEntry& entry : ParseNetworkPortList(m_model.NetworkPorts.Get())) {
        const int index = FindPortByName(m_ports, port);
        if (GetNetworkPortName(entry) != port || index < 0 || IsPortInUse(port)) continue;
        const SerialPortInfo& info = m_ports[static_cast<size_t>(index)] = GetNetworkPortInfo(entry, now);
        // The current item's new text would replace what the field shows: it is put back.
        const QString shown = m_portList->currentText();
        m_portList->setItemText(index, ToQt(GetPortItemText(info, {})));
        m_portList->setItemData(index, ToQt(info.description), Qt::ToolTipRole);
        if (index != m_portList->currentIndex()) continue;
        m_portList->setEditText(shown);
        if (!m_typing) ShowDescription();
    }
}

void CPortPage::RefreshPortList() {
    CheckServers();
    if (m_typing) {
        // What the user is typing survives a port coming or going.
        const QString typed = m_portList->currentText();
        FillList();
        m_portList->setEditText(typed);
        ShowDescription();
        return;
    }
    // The field shows the stored port, so it is what stays selected; a stored port that went
    // away is selected again when it is back (a unit re-plugged on the same path).
    FillList();
    ShowStoredPort();
}

void CPortPage::WatchFolders() {
    QStringList wanted;
    for (const std::string& folder : m_source->GetWatchedFolders()) {
        // A folder that is not there yet (no simulator has run, no adapter has a by-id link)
        // is seen being made from the nearest folder above it that is.
        QFileInfo info(ToQt(folder));
        while (!info.isDir() && !info.isRoot() && info.filePath() != info.path()) info = QFileInfo(info.path());
        if (info.isDir() && !info.isRoot()) wanted << info.absoluteFilePath();
    }
    wanted.removeDuplicates();
    const QStringList watched = m_watcher->directories();
    for (const QString& dir : watched)
        if (!wanted.contains(dir)) m_watcher->removePath(dir);
    for (const QString& dir : wanted)
        if (!watched.contains(dir)) m_watcher->addPath(dir);
}

void CPortPage::OnFoldersChanged() {
    const std::vector<SerialPortInfo> before = m_ports;
    RefreshPortList();
    // Other ports' news must not replace the line of the job that runs or of our own port.
    for (const PortChange& change : ListPortChanges(before, m_ports)) {
        // A serial server comes with the Options, not with the system; its own checks tell of it.
        if (IsNetworkPortName(change.port)) continue;
        if (IsStatusLineNews(change, m_model))
            DisplayStatus("%s", change.line);
        else
            SendTextMessage(GetTopLevelWindow(GetHwnd()), WM_PAGE_LOG, change.line);
    }
    WatchFolders();
}

void CPortPage::ShowStoredPort() {
    m_typing = false;
    const std::string& port = m_model.Port.Get();
    const int index = FindPortItem(m_ports, port);
    const QSignalBlocker quiet(m_portList);
    m_portList->setCurrentIndex(index);
    // A port given on the command line or typed need not be in the list, and ours may be
    // unplugged: the field shows what is in use.
    if (index < 0) m_portList->setEditText(ToQt(port));
    ShowDescription();
}

void CPortPage::StoreSelectedPort(int index) {
    StorePort(index >= 0 && index < static_cast<int>(m_ports.size()) ? m_ports[index].name : std::string());
}

void CPortPage::StorePort(const std::string& port) {
    // The frame connects to a port that is stored; its open has ended if it failed.
    m_model.Port.Set(port);
    ShowStoredPort();
    ReportOpenFailure(port);
}

void CPortPage::TestCommunications() {
    if (m_typing) {
        UseTypedPort(FromQt(m_portList->currentText().trimmed()));
        return;
    }
    const std::string port = m_model.Port.Get();
    if (port.empty()) {
        AskForPort();
        return;
    }
    m_model.m_pContactMachine->Connect();
    ReportOpenFailure(port);
}

void CPortPage::UseTypedPort(const std::string& typed) {
    // An emptied field talks to no port, whatever is stored.
    if (typed.empty()) {
        AskForPort();
        return;
    }
    if (typed == m_model.Port.Get()) {
        ShowStoredPort();
        TestCommunications();
        return;
    }
    // A listed port is chosen as if picked from the list.
    if (const int index = FindPortByName(m_ports, typed); index >= 0) {
        StoreSelectedPort(index);
        return;
    }
    if (const DWORD error = m_source->CheckPort(typed); error != 0) {
        // Nothing was used: the field shows the port that still is.
        ShowStoredPort();
        ShowPortError(DescribeOpenError(error, typed));
        return;
    }
    StorePort(typed);
}

void CPortPage::AskForPort() {
    MessageBox(GetHwnd(), LoadString(IDS_CHOOSE_PORT), LoadString(IDS_SELECT_PORT_CAPTION), MB_ICONERROR);
    m_portList->showPopup();
}

void CPortPage::ReportOpenFailure(const std::string& port) {
    if (const auto text = GetOpenFailureText(m_model, port)) ShowPortError(*text);
}

void CPortPage::ShowPortError(const std::string& text) {
    // The status line is one line high: the box holds the whole advice.
    DisplayStatus("%s", text);
    ShowResultBox(GetHwnd(), text, IDS_SERIAL_PORT_ERROR);
}

void CPortPage::ClosePort() { m_model.m_pContactMachine->ClosePort(); }

void CPortPage::FindJ3() {
    if (m_finder && !m_finder->IsDone()) return;
    RefreshPortList();
    if (m_ports.empty()) {
        MessageBox(GetHwnd(), LoadString(IDS_FIND_J3_NO_PORTS), LoadString(IDS_FIND_J3_CAPTION), MB_ICONEXCLAMATION);
        return;
    }
    std::vector<std::string> names;
    std::string list;
    m_serversNotAsked.clear();
    for (const SerialPortInfo& p : m_ports) {
        // A server the last check could not reach is not asked: opening it would hold the window
        // until the connect's bound, for nothing.
        if (const ServerReach reach = m_servers->Get(p.name); reach.state == ServerReach::State::Unreachable) {
            m_serversNotAsked +=
                "\n" + Format("%s: not asked, it could not be reached: %s", p.name, GetErrorText(reach.error));
            continue;
        }
        names.push_back(p.name);
        list += (list.empty() ? "" : ", ") + p.name;
    }
    // The port in use is asked too: it is let go for the search.
    m_model.m_pContactMachine->ClosePort();
    DisplayStatus(Format(IDS_FIND_J3_SEARCHING, list));
    m_find->setEnabled(false);
    m_test->setEnabled(false);
    m_finder = std::make_unique<CJ3Finder>(m_model.m_port.GetLinkFactory());
    m_finder->Start(names, [this] { OnFindDone(); });
}

void CPortPage::OnFindDone() {
    m_find->setEnabled(true);
    m_test->setEnabled(true);
    const std::string found = m_finder->FirstJ3();
    std::string notes;
    for (const CJ3Finder::Result& r : m_finder->Results()) {
        if (r.j3) continue;
        std::string note;
        if (r.error.IsFailure()) {
            CResult reason = r.error;
            reason.subject.clear();  // the note names the port
            note = Format(IDS_FIND_J3_NOT_OPENED, r.port, ResultText(reason));
        } else if (!r.device.empty())
            note = Format(IDS_FIND_J3_OTHER_DEVICE, r.port, r.device);
        else if (r.portFailure.IsFailure())
            note = ResultText(r.portFailure);  // names the port itself
        else
            note = Format(IDS_FIND_J3_NO_ANSWER, r.port);
        notes += "\n" + note;
    }
    notes += m_serversNotAsked;
    // The finder is inside its own call: it goes once that has returned.
    QTimer::singleShot(0, this, [this] {
        if (m_finder && m_finder->IsDone()) m_finder.reset();
    });
    if (found.empty()) {
        DisplayStatus(IDS_FIND_J3_NONE);
        MessageBox(GetHwnd(), LoadString(IDS_FIND_J3_NONE) + "\n" + notes, LoadString(IDS_FIND_J3_CAPTION),
                   MB_ICONEXCLAMATION);
        // Back to the port that was in use.
        if (!m_model.Port.Get().empty()) m_model.m_pContactMachine->Connect();
        return;
    }
    DisplayStatus(Format(IDS_FIND_J3_FOUND, found));
    m_model.Port.Set(found);
    // The desktop's frame connects to the port it is told of, the same one too; a second
    // connect here restarted that run (the port closed and contacted twice). Only where
    // nobody follows the setting is the run started here.
    if (m_model.m_pContactMachine->IsFinished()) m_model.m_pContactMachine->Connect();
}

void CPortPage::OfferFindJ3() {
    if (!m_model.Port.Get().empty() || IsFinding()) return;
    RefreshPortList();
    if (m_ports.empty()) return;
    if (MessageBox(GetHwnd(), LoadString(IDS_FIND_J3_OFFER), LoadString(IDS_FIND_J3_CAPTION),
                   MB_ICONQUESTION | MB_YESNO) == IDYES)
        FindJ3();
}

void CPortPage::ShowDescription() {
    // Under typed text nothing may still name the port it replaces.
    if (m_typing) {
        m_description->setText(m_portList->currentText().trimmed().isEmpty() ? QString()
                                                                             : ToQt(LoadString(IDS_PORT_TYPED_HINT)));
        return;
    }
    const int index = m_portList->currentIndex();
    const bool listed = index >= 0 && index < static_cast<int>(m_ports.size());
    // The list tells the ports apart; the field holds the port itself, its description below.
    if (listed) {
        m_portList->setEditText(ToQt(m_ports[index].name));
        m_description->setText(ToQt(m_ports[index].description));
        return;
    }
    const std::string& port = m_model.Port.Get();
    const bool gone = !port.empty() && m_source->CheckPort(port) != 0;
    m_description->setText(gone ? ToQt(LoadString(IDS_PORT_NOT_THERE_NOW)) : QString());
}

void CPortPage::ShowUnitSerialRow() {
    const UnitSerialRow row = GetUnitSerialRow(m_model);
    const bool asking = row == UnitSerialRow::Ask;
    const bool wasAsking = m_serialRow->isVisibleTo(this) && m_serialField->isVisibleTo(this);
    m_serialRow->setVisible(row != UnitSerialRow::Hidden);
    m_serialField->setVisible(asking);
    m_serialText->setVisible(row == UnitSerialRow::Known);
    m_serialChange->setVisible(row == UnitSerialRow::Known);
    if (row == UnitSerialRow::Known) {
        m_serialText->setText(ToQt(FormatUnitSerial(m_model.SerialNumber.Get())));
        m_serialHint->setText(ToQt(LoadString(IDS_UNIT_SERIAL_KNOWN)));
    }
    if (!asking) {
        m_serialField->clear();
        return;
    }
    if (wasAsking) return;
    m_serialHint->setText(ToQt(Format(IDS_UNIT_SERIAL_HINT, m_model.GetDeviceName())));
    // Ready for the scanner: what it types goes into the field, its Return gives the number.
    if (isVisible()) m_serialField->setFocus(Qt::OtherFocusReason);
}

void CPortPage::UseTypedUnitSerial() {
    const std::string typed = FromQt(m_serialField->text());
    const std::optional<WORD> serial = ParseUnitSerial(typed);
    if (!serial) {
        // The next scan replaces what is there.
        m_serialHint->setText(ToQt(DescribeBadUnitSerial(typed)));
        m_serialField->selectAll();
        return;
    }
    EnterUnitSerial(m_model, *serial);
    ShowUnitSerialRow();
}

LRESULT CPortPage::OnModelMessage(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_FIRMWARE_STATUS:
            // The message of subscribing itself arrives before the page counts as subscribed.
            if (IsSubscribed()) {
                if (const auto outcome = GetPortOutcome(m_model))
                    MessageBox(GetHwnd(), outcome->text, LoadString(IDS_STATUS_CAPTION), outcome->icon);
            }
            // After the box: the field takes the focus once the box has let it go.
            ShowUnitSerialRow();
            break;
        case WM_PORT:
            ShowStoredPort();
            break;
        case WM_PORT_OPEN:
            m_closePort->setEnabled(m_model.PortOpen.Get() != 0);
            // A server we are connected to is listed as reached.
            if (IsNetworkPortName(m_model.Port.Get())) RefreshPortList();
            ShowUnitSerialRow();
            break;
        case WM_NETWORK_PORTS:
            RefreshPortList();
            break;
        case WM_SERIAL_NUMBER:
        case WM_DEVICE:  // a J3 where another device answered, with the status as it was
            ShowUnitSerialRow();
            break;
        default:
            break;
    }
    return 0;
}
