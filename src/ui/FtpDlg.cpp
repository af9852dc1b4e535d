#include "ui/FtpDlg.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "frontend/FolderCreation.h"
#include "model/Model.h"
#include "text/StringTable.h"
#include "ui/Help.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"
#include "ui/WaitCursor.h"

CFtpDlg::CFtpDlg(CModel& model, QWidget* parent) : QDialog(parent), m_files(&model) {
    AddHelpShortcut(this, "Firmware.htm#NewFiles");
    setWindowTitle(QStringLiteral("Copy Files from Ulvanter File Server"));
    setSizeGripEnabled(true);
    m_log = new CRichEditCtrlContext(this);
    m_log->setReadOnly(true);
    m_log->setAccessibleName(QStringLiteral("Copy log"));
    m_log->setFont(CreateLogFont());
    m_log->EnableSaveLog("J3 FTP Copy Log");
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setAutoDefault(false);
    // The box's own rejected() would close the dialog: the button goes to the copy instead.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_copy->OnCancelButton(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_log, 1);
    layout->addWidget(buttons);
    resize(620, 360);

    m_waitCursor = std::make_unique<CWaitCursorE>(this, m_cancel);
    const std::string folder = model.FirmwareFolder.Get();
    m_files.Scan(folder);
    IFtpCopyView& view = *this;
    m_copy = std::make_unique<CFtpCopy>(model, folder, m_files, view);
}

CFtpDlg::~CFtpDlg() {
    // The copy (and the transfer it may still run) goes before the widgets it reports to.
    m_copy.reset();
}

int CFtpDlg::exec() {
    // The folder must exist; a missing one is offered for creation.
    if (!EnsureFolderExists(m_copy->GetHwnd(), m_copy->GetFolder())) return 3;
    // The folder may have just been created: what it holds is what the newer test compares with.
    m_files.Scan(m_copy->GetFolder());
    return QDialog::exec();
}

void CFtpDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_started) return;
    m_started = true;
    // After the dialog is on screen, so its first lines are seen as they come.
    QTimer::singleShot(0, this, [this] { m_copy->Run(); });
}

void CFtpDlg::closeEvent(QCloseEvent* event) {
    if (!m_copy->OnWindowClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void CFtpDlg::reject() { m_copy->OnCancelButton(); }

void CFtpDlg::AppendLogLine(const std::string& line) {
    QString text = ToQt(line);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_log->AppendLine(text);
}

void CFtpDlg::EndDialog(int result) { done(result); }

void CFtpDlg::ShowCloseButton() {
    m_cancel->setText(ToQt(LoadString(IDS_CLOSE)));
    // The run is over: Enter closes, as it does in every finished dialog. While it ran, Enter
    // was not to cancel it.
    m_cancel->setAutoDefault(true);
    m_cancel->setDefault(true);
    m_cancel->setFocus();
}

void CFtpDlg::BeginWaitCursor() { m_waitCursor->BeginWait(); }

void CFtpDlg::EndWaitCursor() { m_waitCursor->EndWait(); }
