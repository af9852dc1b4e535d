#pragma once
#include <memory>

#include "ui/ConfigDialog.h"

class CConfigSaveRun;

// "Save J3 Configuration": asks for the file, reads the unit's configuration memory, writes it.
class CConfigSaveDlg final : public CConfigDialog {
    Q_OBJECT

public:
    CConfigSaveDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs = nullptr);
    ~CConfigSaveDlg() override;

    CConfigSaveRun& Run() { return *m_run; }

protected:
    void OnShown() override;
    void OnCancel() override;

private:
    std::unique_ptr<CConfigSaveRun> m_run;
};
