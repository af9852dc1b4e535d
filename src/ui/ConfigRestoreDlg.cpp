#include "ui/ConfigRestoreDlg.h"

#include "frontend/ConfigRestoreRun.h"
#include "model/Model.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

CConfigRestoreDlg::CConfigRestoreDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs)
    : CConfigDialog(ToQt(Format(IDS_RESTORE_CONFIG_CAPTION, model.GetDeviceName())),
                    QStringLiteral("Restoring configuration"), parent, fileDialogs),
      m_run(std::make_unique<CConfigRestoreRun>(model, OwnerHandle(parent), *this)) {}

// Defined here because unique_ptr needs the complete run type to delete it.
CConfigRestoreDlg::~CConfigRestoreDlg() = default;

void CConfigRestoreDlg::OnShown() { m_run->OnShown(); }
void CConfigRestoreDlg::OnCancel() { m_run->OnClose(); }
