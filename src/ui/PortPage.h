#pragma once
#include <QComboBox>
#include <memory>
#include <vector>

#include "frontend/J3Finder.h"
#include "frontend/PortSource.h"
#include "frontend/ServerReachability.h"
#include "serial/PortDiscovery.h"
#include "text/Reporting.h"
#include "ui/Page.h"

class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The port list: refreshes itself each time its drop-down is about to open. Its field takes a
// typed port too, which Return or Test Communications checks and then stores as a choice.
class CPortComboBox final : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToShowPopup();
};

// The first tab: choose the serial port, test communications, close the port, find the J3
// on every port. The list shows what each port is and follows ports that are plugged in or
// out. Each contact run's outcome is reported in a box while the page is shown.
class CPortPage final : public CPage, public CDisplayStatusClient<CPortPage> {
    Q_OBJECT

public:
    // ports: where the list comes from (not owned); null: the system's ports.
    CPortPage(CModel& model, QWidget* parent = nullptr, IPortSource* ports = nullptr);
    ~CPortPage() override;

    void RefreshPortList();
    // Uses the port the field shows: a typed one is checked and stored first.
    void TestCommunications();
    void ClosePort();
    // Asks every listed port at once and chooses the one where a J3 answers.
    void FindJ3();
    bool IsFinding() const { return m_finder && !m_finder->IsDone(); }
    // Whether a serial server's reachability check is under way.
    bool IsCheckingServers() const { return m_servers->IsChecking(); }
    // The first start with no port chosen: offers to find the J3 (when any port is listed).
    void OfferFindJ3();

    using CWindow::GetHwnd;

    CPortComboBox* PortList() const { return m_portList; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* TestButton() const { return m_test; }
    QPushButton* ClosePortButton() const { return m_closePort; }
    QPushButton* FindButton() const { return m_find; }
    // The unit's serial number: the field to give it, and the number once given.
    QLineEdit* UnitSerialField() const { return m_serialField; }
    QLabel* UnitSerialText() const { return m_serialText; }
    QLabel* UnitSerialHint() const { return m_serialHint; }
    // Asks for the number again, for a number given wrong.
    QPushButton* UnitSerialChangeButton() const { return m_serialChange; }

protected:
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnPageHidden() override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fills the list afresh with nothing selected: the system's ports and the serial servers.
    void FillList();
    // Asks whether the listed serial servers can be reached, all but the one in use.
    void CheckServers();
    bool IsPortInUse(const std::string& name) const;
    void OnServerChanged(const std::string& port, const ServerReach& before, const ServerReach& now);
    // The field shows the stored port: its item, or its name when it is not listed.
    void ShowStoredPort();
    void StoreSelectedPort(int index);
    void UseTypedPort(const std::string& typed);
    void StorePort(const std::string& port);
    void AskForPort();
    // The "Serial Port Error" box after the run just started could not open `port`.
    void ReportOpenFailure(const std::string& port);
    void ShowPortError(const std::string& text);
    void ShowDescription();
    void WatchFolders();
    void OnFoldersChanged();
    void OnFindDone();
    // Shows the field, the number or neither, as the unit on the port needs; the field takes the
    // focus when it comes up, ready for a barcode scanner.
    void ShowUnitSerialRow();
    void UseTypedUnitSerial();

    std::unique_ptr<IPortSource> m_systemPorts;
    IPortSource* m_source;
    QPushButton* m_closePort;
    QPushButton* m_test;
    QPushButton* m_refresh;
    QPushButton* m_find;
    CPortComboBox* m_portList;
    QLabel* m_description;
    QWidget* m_serialRow;
    QLineEdit* m_serialField;
    QLabel* m_serialText;
    QPushButton* m_serialChange;
    QLabel* m_serialHint;
    QFileSystemWatcher* m_watcher;
    QTimer* m_settle;
    std::vector<SerialPortInfo> m_ports;
    // The user has typed into the field: it shows what was typed, not the stored port, until
    // that is used or given up.
    bool m_typing = false;
    std::unique_ptr<CJ3Finder> m_finder;
    // The notes of the serial servers Find J3 left out, as they are known unreachable.
    std::string m_serversNotAsked;
    std::unique_ptr<CServerReachability> m_servers;
};
