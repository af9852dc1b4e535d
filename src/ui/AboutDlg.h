#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// "About Ulvanter J3 Utility": the program's description, revision and legal notice from its
// version record, the system it runs on, and the way to the licence agreement. Modal.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* owner = nullptr);

    QLabel* AboutText() const { return m_text; }
    QLabel* SystemText() const { return m_system; }
    QPushButton* LicenseButton() const { return m_license; }

private:
    QLabel* m_text;
    QLabel* m_system;
    QPushButton* m_license;
};

// String 133 filled from a version record: description, revision a.b.c.d, copyright and the
// credits line.
class CFileVersionInfo;
std::string FormatAboutText(const CFileVersionInfo& info);
