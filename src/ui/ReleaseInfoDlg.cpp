/*
 * Shows a firmware folder's release notes in a non-modal window that appears only once its file
 * has been read. The path is built from the folder, the dialog is created on the heap and loaded,
 * and then it is either deleted or centred and shown. CReleaseNotesWindow keeps a guarded pointer
 * to the result, which turns null by itself when the user closes the window.
 */
#include "ui/ReleaseInfoDlg.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "files/RtfReader.h"
#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

CReleaseInfoDlg::CReleaseInfoDlg(const std::string& path)
    : QDialog(nullptr), m_path(path), m_text(new CRichEditCtrlContext(this)) {
    // Closing deletes the object, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Firmware Release Notes"));
    m_text->setAccessibleName(QStringLiteral("Release notes"));
    setModal(false);
    m_text->ShowDocument({});
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(buttons);
    resize(680, 560);
}

bool CReleaseInfoDlg::Load(QWidget* owner) {
    const RtfFile file = ReadRtfFile(m_path);
    if (file.error != 0) {
        MessageBox(OwnerHandle(owner), Format(IDS_RELEASE_NOTES_OPEN_FAILED, m_path),
                   LoadString(IDS_RELEASE_NOTES_ERROR), MB_OK | MB_ICONERROR);
        return false;
    }
    m_text->ShowDocument(ToQt(file.document.html));
    return true;
}

// Trailing slashes are dropped first, so "fw//" gives "fw/" and the file name.
std::string ReleaseNotesPath(const std::string& firmwareFolder) {
    std::string folder = firmwareFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + LoadString(IDS_RELEASE_NOTES_FILE);
}

CReleaseInfoDlg* OpenReleaseNotes(QWidget* owner, const std::string& firmwareFolder) {
    auto* dialog = new CReleaseInfoDlg(ReleaseNotesPath(firmwareFolder));
    if (!dialog->Load(owner)) {
        // Deleted directly: the window was never shown or closed, so WA_DeleteOnClose has not
        // acted.
        delete dialog;
        return nullptr;
    }
    // Centred on the monitor of the window that asked.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = dialog->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog->move(frame.topLeft());
    }
    dialog->show();
    return dialog;
}

CReleaseInfoDlg* CReleaseNotesWindow::Open(QWidget* owner, const std::string& firmwareFolder) {
    // The old window goes before the new one loads, so a failed load leaves none open and m_window
    // null.
    Close();
    m_window = OpenReleaseNotes(owner, firmwareFolder);
    return m_window;
}

// Deleting null does nothing, so this may be called with no window open.
void CReleaseNotesWindow::Close() { delete m_window.data(); }
