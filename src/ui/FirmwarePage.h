#pragma once
#include <array>
#include <string>

#include "files/FirmwareFiles.h"
#include "frontend/FirmwareChoices.h"
#include "frontend/FirmwareSender.h"
#include "text/Reporting.h"
#include "ui/Page.h"

class CRichEditCtrlContext;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialogs the Firmware page opens besides its loader dialogs: the system's folder picker
// and the FTP copy dialog, or a test's stand-ins.
class IFirmwarePageDialogs {
public:
    virtual ~IFirmwarePageDialogs() = default;
    // "Browse...": the folder chosen, or "" when none was; title and current folder given.
    virtual std::string PickFolder(QWidget* page, const std::string& title, const std::string& current) = 0;
    // "Copy New Files from Ulvanter": the copy dialog, run modally; its end result.
    virtual int RunCopyDialog(CModel& model, QWidget* page) = 0;
};

// The "Firmware" tab: the local firmware folder, what the unit runs beside what the folder
// offers, the copy of newer files from the file server, and the two send buttons that run the
// loader dialogs one after another. Its decisions are those of frontend/FirmwareChoices.h and
// frontend/FirmwareSender.h; the page shows them and forwards the clicks.
class CFirmwarePage final : public CPage,
                            public CDisplayStatusClient<CFirmwarePage>,
                            public CPopupErrorClient<CFirmwarePage> {
    Q_OBJECT

public:
    // dialogs: what Browse and Copy open (not owned, outliving the page); the system's folder
    // picker and the FTP copy dialog when none is given.
    CFirmwarePage(CModel& model, QWidget* parent = nullptr, IFirmwarePageDialogs* dialogs = nullptr);
    ~CFirmwarePage() override;

    using CPage::GetHwnd;

    // The page's commands, as its buttons run them.
    void UseDefaultFolder();
    void BrowseForFolder();
    void CheckRevisions();
    void CopyNewFiles();
    SendOutcome SendChecked();  // the mode button: checked items or all
    SendOutcome SendNew();

    const CFirmwareFilesJ3& Files() const { return m_files; }
    bool IsSending() const { return m_sender.IsSending(); }

    QLineEdit* FolderEdit() const { return m_folder; }
    QPushButton* DefaultButton() const { return m_default; }
    QPushButton* BrowseButton() const { return m_browse; }
    QPushButton* CheckRevisionsButton() const { return m_checkRevisions; }
    QPushButton* CopyButton() const { return m_copy; }
    QPushButton* ModeButton() const { return m_modeButton; }
    QPushButton* SendNewButton() const { return m_sendNew; }
    QLabel* LoadHeader() const { return m_loadHeader; }
    QLabel* InstalledLabel(FirmwareItem item) const { return m_installed[Row(item)]; }
    QLabel* AvailableLabel(FirmwareItem item) const { return m_available[Row(item)]; }
    QCheckBox* LoadBox(FirmwareItem item) const { return m_load[Row(item)]; }
    CRichEditCtrlContext* Log() const { return m_log; }

protected:
    void OnPageShown() override;
    LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnLogLine(const std::string& line) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The send's questions to the page, kept apart from the page's own reporting operations.
    class CSendHost final : public IFirmwareSendHost {
    public:
        explicit CSendHost(CFirmwarePage& page) : m_page(page) {}
        LoaderRunResult RunLoader(int kind, int slot) override;
        void ShowError(const std::string& text) override;
        void LogActivity(const std::string& line, bool timeStamped) override;
        void DisplayStatus(const std::string& text) override;
        void DisplayVerboseStatus(const std::string& text) override;
        void SendEnded() override;

    private:
        CFirmwarePage& m_page;
    };

    static int Row(FirmwareItem item) { return static_cast<int>(item); }
    CFirmwareChoices Choices() const { return CFirmwareChoices(m_model, m_files); }
    void Refresh(bool checkRequiredFiles);
    void ShowAvailable();
    // All seven rows: the installed revisions, the Load boxes.
    void ShowInstalled();
    void ShowChecked();
    void ShowMode();
    void EnableCheckBoxes();
    void EnableButtons();
    void OfferReleaseNotes();
    SendOutcome Send(bool modeButton);
    void ApplyTypedFolder();
    void AppendLog(const std::string& line);
    // Disables a control, handing the focus on first when it has it.
    void SetEnabledKeepingFocus(QWidget* control, bool enabled);

    IFirmwarePageDialogs* m_dialogs;
    CFirmwareFilesJ3 m_files;
    CSendHost m_host{*this};
    CFirmwareSender m_sender{m_model, m_files, m_host};
    bool m_folderEdited = false;

    QLineEdit* m_folder;
    QPushButton* m_default;
    QPushButton* m_browse;
    QPushButton* m_checkRevisions;
    QPushButton* m_copy;
    QLabel* m_loadHeader;
    std::array<QLabel*, FIRMWARE_ITEM_COUNT> m_installed{};
    std::array<QLabel*, FIRMWARE_ITEM_COUNT> m_available{};
    std::array<QCheckBox*, FIRMWARE_ITEM_COUNT> m_load{};
    QPushButton* m_modeButton;
    QPushButton* m_sendNew;
    CRichEditCtrlContext* m_log;
};
