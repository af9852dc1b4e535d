/*
 * Passes the dialog's show and cancel events to the restore run, which drives the dialog through
 * its view interface.
 */
#include "ui/ConfigRestoreDlg.h"

#include "frontend/ConfigRestoreRun.h"
#include "model/Model.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

CConfigRestoreDlg::CConfigRestoreDlg(CModel& model, QWidget* parent)
    : CConfigDialog(ToQt("Restore " + model.GetDeviceName() + " Configuration"),
                    QStringLiteral("Restoring configuration"), parent),
      m_run(std::make_unique<CConfigRestoreRun>(model, OwnerHandle(parent), *this)) {}

// Defined here because unique_ptr needs the complete run type to delete it.
CConfigRestoreDlg::~CConfigRestoreDlg() = default;

void CConfigRestoreDlg::OnShown() { m_run->OnShown(); }
void CConfigRestoreDlg::OnCancel() { m_run->OnClose(); }
