#pragma once
#include <QDialog>
#include <QPointer>
#include <string>

class CRichEditCtrlContext;

// "Firmware Release Notes": the release-notes file of the firmware folder, read-only, in a
// window of its own (no parent: it stays when the main window is minimised). Close destroys it.
class CReleaseInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CReleaseInfoDlg(const std::string& path);
    // Reads the file into the view; on failure the error box (string 385, caption 212) naming
    // the path, owned by owner, and false.
    bool Load(QWidget* owner);

    const std::string& Path() const { return m_path; }
    CRichEditCtrlContext* Text() const { return m_text; }

private:
    std::string m_path;
    CRichEditCtrlContext* m_text;
};

// The release-notes file of a firmware folder: the folder, "/" and string 150.
std::string ReleaseNotesPath(const std::string& firmwareFolder);

// Opens the notes of the folder in a new window and shows it; nullptr (after the error box)
// when the file is missing or cannot be read as rich text.
CReleaseInfoDlg* OpenReleaseNotes(QWidget* owner, const std::string& firmwareFolder);

// The one release-notes window of the main window: opening again replaces the window shown
// before, and the holder's end closes the window it holds.
class CReleaseNotesWindow {
public:
    CReleaseNotesWindow() = default;
    ~CReleaseNotesWindow() { Close(); }
    CReleaseNotesWindow(const CReleaseNotesWindow&) = delete;
    CReleaseNotesWindow& operator=(const CReleaseNotesWindow&) = delete;

    CReleaseInfoDlg* Open(QWidget* owner, const std::string& firmwareFolder);
    void Close();
    CReleaseInfoDlg* Current() const { return m_window; }

private:
    QPointer<CReleaseInfoDlg> m_window;
};
