#include "ui/ConfigurationPage.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/ConfigDialogView.h"
#include "text/StringTable.h"
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigSaveDlg.h"
#include "ui/QtText.h"

CConfigurationPage::CConfigurationPage(CModel& model, QWidget* parent, IFileDialogs* fileDialogs)
    : CPage(model, QStringLiteral("Configuration"), "Configuration.htm", parent),
      m_fileDialogs(fileDialogs),
      m_save(new QPushButton(ToQt("&Save " + model.GetDeviceName() + " Configuration..."), this)),
      m_restore(new QPushButton(ToQt("&Restore " + model.GetDeviceName() + " Configuration..."), this)) {
    m_save->setToolTip(ToQt(LoadString(IDS_TIP_SAVE_CONFIG)));
    m_restore->setToolTip(ToQt(LoadString(IDS_TIP_RESTORE_CONFIG)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_save, 0, Qt::AlignLeft);
    layout->addWidget(m_restore, 0, Qt::AlignLeft);
    layout->addStretch(1);
    m_save->setMinimumWidth(m_restore->sizeHint().width());
    connect(m_save, &QPushButton::clicked, this, [this] { SaveConfiguration(); });
    connect(m_restore, &QPushButton::clicked, this, [this] { RestoreConfiguration(); });
    // The revision is watched too: it may be read after the status is known.
    WatchWhileShown({&m_model.FirmwareStatus, &m_model.McuRevision});
    UpdateEnabling();
}

void CConfigurationPage::SaveConfiguration() {
    CConfigSaveDlg dialog(m_model, this, m_fileDialogs);
    dialog.exec();
}

void CConfigurationPage::RestoreConfiguration() {
    CConfigRestoreDlg dialog(m_model, this, m_fileDialogs);
    dialog.exec();
}

LRESULT CConfigurationPage::OnModelMessage(UINT msg, WPARAM, LPARAM) {
    if (msg == m_model.FirmwareStatus.m_message || msg == m_model.McuRevision.m_message) UpdateEnabling();
    return 0;
}

void CConfigurationPage::UpdateEnabling() {
    const bool enabled = IsConfigurationAvailable(m_model.FirmwareStatus.Get(), m_model.McuRevision.Get());
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setEnabled(enabled);
}
