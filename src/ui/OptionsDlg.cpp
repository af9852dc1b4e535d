/*
 * Builds the options dialog from the values read out of the model and hands them back on OK. Edits
 * stay in the widgets until accept() collects them with Values() and passes them to
 * ApplyOptions(), which can refuse them and so keep the dialog open. The server test runs beside
 * this on the text as typed: TestServer() starts the check, whose progress and result come back
 * through the IFtpServerCheckView methods and end in ShowCheckLine(). The Test button stays
 * disabled from the start of a check until OnCheckFinished(), so it cannot start a second one
 * meanwhile.
 */
#include "ui/OptionsDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "model/Model.h"
#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/NetworkPortsEditor.h"
#include "ui/QtText.h"

namespace {

// A folder field with its Browse button beside it.
QWidget* WithBrowse(QLineEdit* edit, QPushButton* browse, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    // A layout's default margins would inset the field, so it would not line up with the fields
    // that stand in the form without a row of their own.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    return row;
}

QLabel* FieldLabel(const QString& text, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

}  // namespace

// The editor and the OK button start as null because they are made in the body: the editor needs
// the values read there, the button comes from the button box. The check is given this dialog as
// its view, so the dialog must outlive it.
COptionsDlg::COptionsDlg(CModel& model, QWidget* parent, IFileDialogs* fileDialogs)
    : QDialog(parent),
      m_model(model),
      m_fileDialogs(FileDialogsOr(fileDialogs)),
      m_server(new QLineEdit(this)),
      m_test(new QPushButton(QStringLiteral("&Test"), this)),
      m_checkResult(new QLabel(this)),
      m_firmwareFolder(new QLineEdit(this)),
      m_configurationFolder(new QLineEdit(this)),
      m_retryLimit(new QSpinBox(this)),
      m_networkPorts(nullptr),
      m_ok(nullptr),
      m_check(std::make_unique<CFtpServerCheck>(model.GetDeviceName(), static_cast<IFtpServerCheckView&>(*this))) {
    setWindowTitle(ToQt(LoadString(IDS_OPTIONS_CAPTION)));
    setModal(true);
    setSizeGripEnabled(true);
    const OptionsValues values = ReadOptions(model);
    m_server->setText(ToQt(values.ftpServer));
    m_server->setToolTip(QStringLiteral("A host name, host:port or ftp://host:port/path; anonymous FTP"));
    m_test->setToolTip(
        QStringLiteral("Log in to the server and list its %1/firmware folder").arg(ToQt(model.GetDeviceName())));
    m_checkResult->setWordWrap(true);
    m_checkResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_checkResult->setMinimumWidth(420);
    m_firmwareFolder->setText(ToQt(values.firmwareFolder));
    m_configurationFolder->setText(ToQt(values.configurationFolder));
    m_configurationFolder->setPlaceholderText(ToQt(model.GetDefaultConfigurationFolder()));
    // The range has to come before the value: a spin box clamps what it is given to its current
    // range, 0 to 99 by default, so a stored 150 would become 99.
    m_retryLimit->setRange(static_cast<int>(model.FirmwareLoadRetryLimit.m_min),
                           static_cast<int>(model.FirmwareLoadRetryLimit.m_max));
    m_retryLimit->setValue(static_cast<int>(values.retryLimit));
    m_networkPorts = new CNetworkPortsEditor(values.networkPorts, this);

    auto* browseFirmware = new QPushButton(QStringLiteral("&Browse..."), this);
    browseFirmware->setAccessibleName(QStringLiteral("Browse for the firmware folder"));
    auto* browseConfiguration = new QPushButton(QStringLiteral("Bro&wse..."), this);
    browseConfiguration->setAccessibleName(QStringLiteral("Browse for the configuration folder"));
    auto* form = new QFormLayout;
    // Each label is the buddy of its field, not of the row holding the field and its button, so
    // its mnemonic and a screen reader reach the field. Configuration takes N: C and O may be
    // the Cancel and OK buttons' own.
    form->addRow(FieldLabel(QStringLiteral("&FTP server:"), m_server, this), WithBrowse(m_server, m_test, this));
    form->addRow(QString(), m_checkResult);
    form->addRow(FieldLabel(QStringLiteral("F&irmware folder:"), m_firmwareFolder, this),
                 WithBrowse(m_firmwareFolder, browseFirmware, this));
    form->addRow(FieldLabel(QStringLiteral("Co&nfiguration folder:"), m_configurationFolder, this),
                 WithBrowse(m_configurationFolder, browseConfiguration, this));
    form->addRow(FieldLabel(QStringLiteral("&Retries per firmware block:"), m_retryLimit, this), m_retryLimit);
    form->addRow(FieldLabel(QStringLiteral("Serial ser&vers:"), m_networkPorts->List(), this), m_networkPorts);

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    // Tab follows the rows, each field before its button; the fields were made first.
    QWidget* order[] = {
        m_server, m_test, m_firmwareFolder, browseFirmware, m_configurationFolder, browseConfiguration, m_retryLimit};
    // setTabOrder() links one pair at a time, so the pairs must run from front to back: server to
    // Test, Test to firmware folder, and so on up to the retry limit, where the ports editor takes
    // over.
    for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    m_networkPorts->SetTabOrderAfter(m_retryLimit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch(1);
    layout->addWidget(buttons);

    m_retryLimit->setMaximumWidth(m_retryLimit->sizeHint().width() * 2);
    // The height is asked for only now, when the layout holds every row.
    resize(680, sizeHint().height());

    connect(m_test, &QPushButton::clicked, this, [this] { TestServer(); });
    connect(browseFirmware, &QPushButton::clicked, this,
            [this] { BrowseFolder(m_firmwareFolder, m_model.GetDefaultFirmwareFolder()); });
    connect(browseConfiguration, &QPushButton::clicked, this,
            [this] { BrowseFolder(m_configurationFolder, m_model.GetDefaultConfigurationFolder()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowHelp(this, kOptionsHelpTopic); });
}

COptionsDlg::~COptionsDlg() = default;

// Surrounding blanks are dropped from the text fields, so a field holding only blanks counts as
// empty.
OptionsValues COptionsDlg::Values() const {
    OptionsValues values;
    values.ftpServer = FromQt(m_server->text().trimmed());
    values.firmwareFolder = FromQt(m_firmwareFolder->text().trimmed());
    values.configurationFolder = FromQt(m_configurationFolder->text().trimmed());
    values.retryLimit = static_cast<DWORD>(m_retryLimit->value());
    values.networkPorts = m_networkPorts->Entries();
    return values;
}

// When the values are refused the dialog stays open with everything as typed, and a check still
// running goes on. An empty problem text means there is nothing to show here.
void COptionsDlg::accept() {
    std::string problem;
    if (ApplyOptions(m_model, GetHwnd(), Values(), problem)) {
        m_check->Stop();
        QDialog::accept();
        return;
    }
    if (!problem.empty()) MessageBox(GetHwnd(), problem, LoadString(IDS_OPTIONS_CAPTION), MB_OK | MB_ICONWARNING);
}

void COptionsDlg::TestServer() {
    const std::string server = FromQt(m_server->text().trimmed());
    FtpServerAddress address;
    // An address that cannot be parsed takes the same way out as a failed check, so it looks the
    // same to the user, and no check is started.
    if (!ParseFtpServer(server, address)) {
        OnCheckFinished(false, Format(IDS_OPTIONS_BAD_SERVER, server));
        return;
    }
    // Disabling the button moves the focus on: it comes back when the check ends, unless the
    // user has moved it meanwhile.
    const bool testHadFocus = m_test->hasFocus();
    m_test->setEnabled(false);
    m_focusWhileChecking = testHadFocus ? QApplication::focusWidget() : nullptr;
    m_check->Start(server);
}

// Only the field changes, and only when a folder was chosen: any other outcome leaves its text
// alone.
void COptionsDlg::BrowseFolder(QLineEdit* edit, const std::string& fallback) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.folder = FromQt(edit->text().trimmed());
    request.fallbackFolder = fallback;
    const FileDialogAnswer answer = m_fileDialogs.Ask(this, request);
    if (answer.outcome == FileDialogAnswer::Outcome::Chosen) edit->setText(ToQt(answer.path));
}

void COptionsDlg::ShowCheckLine(const std::string& line) {
    m_checkResult->setText(ToQt(line));
    // A longer line wraps onto more lines than the dialog was sized for: it grows, so nothing of
    // the reason is cut off.
    layout()->activate();
    // With a word-wrapped label the height needed depends on the width, so it is worked out for
    // the width the dialog has now, not for the one its size hint would prefer.
    const int wanted = hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height();
    if (wanted > height()) {
        // Only the first growth records the old height. From 300, a line needing 340 and then one
        // needing 360 leave 300 recorded and 360 as the grown height. A line needing 310 then
        // shrinks the dialog to 310 and 300 stays recorded; one needing 280 shrinks it to 300, and
        // the record is cleared.
        if (m_heightBeforeGrowing == 0) m_heightBeforeGrowing = height();
        resize(width(), wanted);
        // Read back rather than taken from wanted, since resize() keeps to the dialog's size
        // limits and the later comparison needs the real height.
        m_grownHeight = height();
    } else if (m_heightBeforeGrowing != 0 && height() == m_grownHeight) {
        // A shorter line gives back what a longer one took, down to the height before it grew;
        // a height the user chose since is left alone.
        resize(width(), std::max(wanted, m_heightBeforeGrowing));
        m_grownHeight = height();
        if (height() <= m_heightBeforeGrowing) m_heightBeforeGrowing = 0;
    }
}

void COptionsDlg::OnCheckProgress(const std::string& line) { ShowCheckLine(line); }

void COptionsDlg::OnCheckFinished(bool ok, const std::string& line) {
    m_test->setEnabled(true);
    // The button must be enabled again before this, as a disabled widget cannot take the focus.
    // Without the null test, a check started with the focus elsewhere would match when no widget
    // of the application has the focus, and Test would take it.
    if (m_focusWhileChecking != nullptr && QApplication::focusWidget() == m_focusWhileChecking) m_test->setFocus();
    m_focusWhileChecking = nullptr;
    ShowCheckLine(line);
    // A failure stands out from the progress lines before it.
    m_checkResult->setStyleSheet(ok ? QString() : QStringLiteral("color: #b00020;"));
}

// Other keys must go on to QDialog, which handles Escape and Enter.
void COptionsDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowHelp(this, kOptionsHelpTopic);
        return;
    }
    QDialog::keyPressEvent(event);
}
