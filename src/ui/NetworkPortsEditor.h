#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "frontend/NetworkPortList.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The Options dialog's list of serial servers: each host:port with a description. Add and
// Change take the two fields, checked by the list's rules; a problem is shown below the list.
// Picking an entry puts it into the fields. Nothing is stored until the dialog's OK.
class CNetworkPortsEditor final : public QWidget {
    Q_OBJECT

public:
    CNetworkPortsEditor(std::vector<NetworkPortEntry> entries, QWidget* parent);

    const std::vector<NetworkPortEntry>& Entries() const { return m_entries; }

    QListWidget* List() const { return m_list; }
    QLineEdit* ServerEdit() const { return m_server; }
    QLineEdit* DescriptionEdit() const { return m_description; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* ChangeButton() const { return m_change; }
    QPushButton* RemoveButton() const { return m_remove; }
    QLabel* Problem() const { return m_problem; }
    // Tab goes from previous through the list, the fields and the buttons.
    void SetTabOrderAfter(QWidget* previous);

    void Add();
    void Change();
    void Remove();

private:
    NetworkPortEntry Typed() const;
    void ShowList(int select);
    void ShowProblem(const std::string& problem);
    void OnSelected();

    std::vector<NetworkPortEntry> m_entries;
    QListWidget* m_list;
    QLineEdit* m_server;
    QLineEdit* m_description;
    QPushButton* m_add;
    QPushButton* m_change;
    QPushButton* m_remove;
    QLabel* m_problem;
};
