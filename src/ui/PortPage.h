#pragma once
#include <QComboBox>
#include <functional>
#include <vector>

#include "serial/PortDiscovery.h"
#include "ui/Page.h"

class QLabel;
class QPushButton;

// The port list: refreshes itself each time its drop-down is about to open.
class CPortComboBox final : public QComboBox {
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void aboutToShowPopup();
};

// The first tab: choose the serial port, test communications, close the port. Each contact
// run's outcome is reported in a box while the page is shown.
class CPortPage final : public CPage {
    Q_OBJECT

public:
    CPortPage(CModel& model, QWidget* parent = nullptr);

    // Where the list comes from; the system's ports unless told otherwise (tests).
    using PortSource = std::function<std::vector<SerialPortInfo>()>;
    static void SetPortSource(PortSource source);  // empty: the system's ports

    void RefreshPortList();
    void TestCommunications();
    void ClosePort();

    CPortComboBox* PortList() const { return m_portList; }
    QPushButton* RefreshButton() const { return m_refresh; }
    QPushButton* TestButton() const { return m_test; }
    QPushButton* ClosePortButton() const { return m_closePort; }

protected:
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillList(const std::string& keep);
    void SelectPrefix(const std::string& prefix);
    void StoreSelectedPort(int index);
    void ShowDescription();

    QPushButton* m_closePort;
    QPushButton* m_test;
    QPushButton* m_refresh;
    CPortComboBox* m_portList;
    QLabel* m_description;
    std::vector<SerialPortInfo> m_ports;
};
