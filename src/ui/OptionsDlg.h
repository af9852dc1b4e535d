#pragma once
#include <QDialog>
#include <QPointer>
#include <memory>

#include "frontend/OptionsChoices.h"
#include "platform/Window.h"

class CModel;
class CNetworkPortsEditor;
class IFileDialogs;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// View > Options...: the FTP server (with a Test that logs in and lists the firmware directory),
// the firmware and configuration folders, the retries per firmware block and the serial servers. OK stores what
// changed through the model's settings, which write it at once; F1 and Help show its help.
class COptionsDlg final : public QDialog, public CWindow, private IFtpServerCheckView {
    Q_OBJECT

public:
    // fileDialogs: what the folders' Browse buttons open (not owned); the system's when none.
    COptionsDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs = nullptr);
    ~COptionsDlg() override;

    QLineEdit* ServerEdit() const { return m_server; }
    QPushButton* TestButton() const { return m_test; }
    QLabel* CheckResult() const { return m_checkResult; }
    QLineEdit* FirmwareFolderEdit() const { return m_firmwareFolder; }
    QLineEdit* ConfigurationFolderEdit() const { return m_configurationFolder; }
    QSpinBox* RetryLimit() const { return m_retryLimit; }
    CNetworkPortsEditor* NetworkPorts() const { return m_networkPorts; }
    QPushButton* OkButton() const { return m_ok; }
    bool IsChecking() const { return m_check->IsRunning(); }

    void accept() override;
    void TestServer();
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    OptionsValues Values() const;
    void BrowseFolder(QLineEdit* edit, const std::string& fallback);
    void OnCheckProgress(const std::string& line) override;
    void OnCheckFinished(bool ok, const std::string& line) override;
    void ShowCheckLine(const std::string& line);

    CModel& m_model;
    IFileDialogs& m_fileDialogs;
    QLineEdit* m_server;
    QPushButton* m_test;
    QLabel* m_checkResult;
    QLineEdit* m_firmwareFolder;
    QLineEdit* m_configurationFolder;
    QSpinBox* m_retryLimit;
    CNetworkPortsEditor* m_networkPorts;
    QPushButton* m_ok;
    std::unique_ptr<CFtpServerCheck> m_check;
    // Where the focus went when Test was disabled under it; null when Test did not have it.
    QPointer<QWidget> m_focusWhileChecking;
    // The height before a long check line grew the dialog (0: not grown), and the height it grew to.
    int m_heightBeforeGrowing = 0;
    int m_grownHeight = 0;
};
