#pragma once
#include "ui/Page.h"

class IFileDialogs;
class QPushButton;

// The "Configuration" tab: save the unit's configuration memory to a file, or restore it from
// one. Usable only while the unit runs firmware from MCU revision 01.35 on.
class CConfigurationPage final : public CPage {
    Q_OBJECT

public:
    // fileDialogs: where the save and restore dialogs ask for their file (not owned, outliving
    // the page); the system's file dialog when none is given.
    CConfigurationPage(CModel& model, QWidget* parent = nullptr, IFileDialogs* fileDialogs = nullptr);

    QPushButton* SaveButton() const { return m_save; }
    QPushButton* RestoreButton() const { return m_restore; }

    void SaveConfiguration();
    void RestoreConfiguration();

protected:
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void UpdateEnabling();

    IFileDialogs* m_fileDialogs;
    QPushButton* m_save;
    QPushButton* m_restore;
};
