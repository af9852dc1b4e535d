#pragma once
#include <memory>

#include "ui/ConfigDialog.h"

class CConfigRestoreRun;

// "Restore J3 Configuration": asks for the file, checks it whole, writes it into the unit.
class CConfigRestoreDlg final : public CConfigDialog {
    Q_OBJECT

public:
    CConfigRestoreDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs = nullptr);
    ~CConfigRestoreDlg() override;

    CConfigRestoreRun& Run() { return *m_run; }

protected:
    void OnShown() override;
    void OnCancel() override;

private:
    std::unique_ptr<CConfigRestoreRun> m_run;
};
