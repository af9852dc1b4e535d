#include "ui/NetworkPortsEditor.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>
#include <iterator>

#include "ui/QtText.h"

CNetworkPortsEditor::CNetworkPortsEditor(std::vector<NetworkPortEntry> entries, QWidget* parent)
    : QWidget(parent),
      m_entries(std::move(entries)),
      m_list(new QListWidget(this)),
      m_server(new QLineEdit(this)),
      m_description(new QLineEdit(this)),
      m_add(new QPushButton(QStringLiteral("&Add"), this)),
      m_change(new QPushButton(QStringLiteral("Chan&ge"), this)),
      m_remove(new QPushButton(QStringLiteral("Re&move"), this)),
      m_problem(new QLabel(this)) {
    m_list->setAccessibleName(QStringLiteral("Serial servers"));
    m_list->setToolTip(QStringLiteral("Serial device servers (RFC 2217) the Port page offers beside the local ports"));
    // A few rows show; more scroll.
    m_list->setMaximumHeight(m_list->fontMetrics().height() * 6);
    m_server->setPlaceholderText(QStringLiteral("host:port"));
    m_server->setAccessibleName(QStringLiteral("Serial server, host:port"));
    m_server->setToolTip(
        QStringLiteral("A host name or address and the server's TCP port: 10.0.0.5:4001, [fe80::1]:4001"));
    m_description->setPlaceholderText(QStringLiteral("Description"));
    m_description->setAccessibleName(QStringLiteral("Serial server's description"));
    m_description->setToolTip(QStringLiteral("What the server's line leads to, as the Port page shows it"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_problem->hide();

    auto* fields = new QHBoxLayout;
    fields->addWidget(m_server, 2);
    fields->addWidget(m_description, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_change);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list, 0, 0);
    layout->addLayout(fields, 1, 0);
    layout->addLayout(buttons, 2, 0);
    layout->addWidget(m_problem, 3, 0);

    connect(m_list, &QListWidget::currentRowChanged, this, [this] { OnSelected(); });
    connect(m_add, &QPushButton::clicked, this, [this] { Add(); });
    connect(m_change, &QPushButton::clicked, this, [this] { Change(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { Remove(); });
    ShowList(-1);
}

void CNetworkPortsEditor::SetTabOrderAfter(QWidget* previous) {
    QWidget* order[] = {previous, m_list, m_server, m_description, m_add, m_change, m_remove};
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

NetworkPortEntry CNetworkPortsEditor::Typed() const {
    return {FromQt(m_server->text()), FromQt(m_description->text())};
}

void CNetworkPortsEditor::Add() {
    const std::string problem = AddNetworkPort(m_entries, Typed());
    ShowProblem(problem);
    if (problem.empty()) ShowList(static_cast<int>(m_entries.size()) - 1);
}

void CNetworkPortsEditor::Change() {
    const int row = m_list->currentRow();
    const std::string problem = EditNetworkPort(m_entries, row, Typed());
    ShowProblem(problem);
    if (problem.empty()) ShowList(row);
}

void CNetworkPortsEditor::Remove() {
    const int row = m_list->currentRow();
    RemoveNetworkPort(m_entries, row);
    ShowProblem({});
    ShowList(std::min(row, static_cast<int>(m_entries.size()) - 1));
}

void CNetworkPortsEditor::ShowList(int select) {
    {
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const NetworkPortEntry& e : m_entries) m_list->addItem(ToQt(GetNetworkPortListText(e)));
        m_list->setCurrentRow(select);
    }
    OnSelected();
}

void CNetworkPortsEditor::OnSelected() {
    const int row = m_list->currentRow();
    const bool chosen = row >= 0 && row < static_cast<int>(m_entries.size());
    m_change->setEnabled(chosen);
    m_remove->setEnabled(chosen);
    if (chosen) {
        m_server->setText(ToQt(m_entries[static_cast<size_t>(row)].server));
        m_description->setText(ToQt(m_entries[static_cast<size_t>(row)].description));
    }
}

void CNetworkPortsEditor::ShowProblem(const std::string& problem) {
    m_problem->setText(ToQt(problem));
    m_problem->setVisible(!problem.empty());
}
