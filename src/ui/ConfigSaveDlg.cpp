#include "ui/ConfigSaveDlg.h"

#include "frontend/ConfigSaveRun.h"
#include "model/Model.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

CConfigSaveDlg::CConfigSaveDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs)
    : CConfigDialog(ToQt("Save " + model.GetDeviceName() + " Configuration"), QStringLiteral("Saving configuration"),
                    parent, fileDialogs),
      m_run(std::make_unique<CConfigSaveRun>(model, OwnerHandle(parent), *this)) {}

// The run is destroyed before the CConfigDialog base whose widgets it drives.
CConfigSaveDlg::~CConfigSaveDlg() = default;

void CConfigSaveDlg::OnShown() { m_run->OnShown(); }
void CConfigSaveDlg::OnCancel() { m_run->OnCancel(); }
