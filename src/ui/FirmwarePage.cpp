#include "ui/FirmwarePage.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "frontend/ProgramLines.h"
#include "frontend/ReleaseNotesOffer.h"
#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/FrameCommands.h"
#include "ui/FtpDlg.h"
#include "ui/LoaderDlg.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

namespace {

// The longest folder path the box takes.
constexpr int kFolderLimit = 260;

class CSystemDialogs final : public IFirmwarePageDialogs {
public:
    std::string PickFolder(QWidget* page, const std::string& title, const std::string& current) override {
        return FromQt(QFileDialog::getExistingDirectory(page, ToQt(title), ToQt(current), QFileDialog::ShowDirsOnly));
    }
    int RunCopyDialog(CModel& model, QWidget* page) override { return CFtpDlg(model, page).exec(); }
};

IFirmwarePageDialogs& SystemDialogs() {
    static CSystemDialogs dialogs;
    return dialogs;
}

// The mode button's texts come from the string table, which keeps no mnemonics: Alt+A sends all,
// Alt+I the checked items.
QString ModeButtonLabel(bool advancedMode) {
    QString text = ToQt(ModeButtonText(advancedMode));
    const qsizetype at = text.indexOf(advancedMode ? QStringLiteral("Items") : QStringLiteral("All"));
    if (at >= 0) text.insert(at, QLatin1Char('&'));
    return text;
}

// The Load column keeps its place while hidden, so switching modes does not move the log.
void KeepPlaceWhenHidden(QWidget* widget) {
    // sizePolicy() returns a copy, so the changed policy has to be set back on the widget to take
    // effect.
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

QLabel* RevisionLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(CreateLogFont());
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

CFirmwarePage::CFirmwarePage(CModel& model, QWidget* parent, IFirmwarePageDialogs* dialogs)
    : CPage(model, QStringLiteral("Firmware"), "Firmware.htm", parent),
      m_dialogs(dialogs != nullptr ? dialogs : &SystemDialogs()),
      m_files(&model) {
    // Folder Location
    auto* folderGroup = new QGroupBox(QStringLiteral("Folder Location"), this);
    auto* folderLabel = new QLabel(QStringLiteral("&Local folder for firmware files:"), folderGroup);
    m_default = new QPushButton(QStringLiteral("&Default"), folderGroup);
    m_default->setToolTip(ToQt(LoadString(IDS_TIP_DEFAULT_FOLDER)));
    m_browse = new QPushButton(QStringLiteral("&Browse..."), folderGroup);
    m_browse->setToolTip(ToQt(LoadString(IDS_TIP_BROWSE_FOLDER)));
    m_folder = new QLineEdit(folderGroup);
    m_folder->setMaxLength(kFolderLimit);
    m_folder->installEventFilter(this);
    folderLabel->setBuddy(m_folder);
    auto* folderLayout = new QGridLayout(folderGroup);
    folderLayout->addWidget(folderLabel, 0, 0);
    folderLayout->addWidget(m_default, 0, 1);
    folderLayout->addWidget(m_browse, 0, 2);
    folderLayout->addWidget(m_folder, 1, 0, 1, 3);
    folderLayout->setColumnStretch(0, 1);

    // Check for New Files
    auto* checkGroup = new QGroupBox(QStringLiteral("Check for New Files"), this);
    m_checkRevisions = new QPushButton(QStringLiteral("Check &Revisions"), checkGroup);
    m_checkRevisions->setToolTip(ToQt(LoadString(IDS_TIP_CHECK_REVISIONS)));
    m_copy = new QPushButton(QStringLiteral("&Copy New Files from Ulvanter"), checkGroup);
    m_copy->setToolTip(ToQt(LoadString(IDS_TIP_COPY_NEW_FILES)));
    auto* checkLayout = new QVBoxLayout(checkGroup);
    checkLayout->addWidget(m_checkRevisions);
    checkLayout->addWidget(m_copy);
    checkLayout->addStretch(1);

    // Firmware Revisions
    auto* revisionGroup = new QGroupBox(QStringLiteral("Firmware Revisions"), this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Installed in J3"), revisionGroup), 0, 1, Qt::AlignCenter);
    grid->addWidget(new QLabel(QStringLiteral("Available"), revisionGroup), 0, 2, Qt::AlignCenter);
    m_loadHeader = new QLabel(QStringLiteral("Load"), revisionGroup);
    KeepPlaceWhenHidden(m_loadHeader);
    grid->addWidget(m_loadHeader, 0, 3, Qt::AlignCenter);
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row) {
        const FirmwareItem item = ItemAt(row);
        grid->addWidget(new QLabel(ToQt(ItemRowName(item)), revisionGroup), row + 1, 0);
        m_installed[row] = RevisionLabel(revisionGroup);
        m_available[row] = RevisionLabel(revisionGroup);
        m_load[row] = new QCheckBox(revisionGroup);
        m_load[row]->setToolTip(ToQt(LoadBoxTip(item)));
        KeepPlaceWhenHidden(m_load[row]);
        m_load[row]->setAccessibleName(ToQt("Load " + ItemRowName(item)));
        grid->addWidget(m_installed[row], row + 1, 1);
        grid->addWidget(m_available[row], row + 1, 2);
        grid->addWidget(m_load[row], row + 1, 3, Qt::AlignCenter);
        connect(m_load[row], &QCheckBox::clicked, this, [this, item](bool checked) {
            if (item == FirmwareItem::Mcu)
                m_model.LoadMcu.Set(checked);
            else if (item == FirmwareItem::Svga)
                m_model.LoadSvga.Set(checked);
            else
                m_model.LoadFpga.Set(static_cast<size_t>(ItemSlot(item)), checked);
        });
    }
    grid->setColumnMinimumWidth(1, 110);
    grid->setColumnMinimumWidth(2, 110);
    m_modeButton = new QPushButton(ModeButtonLabel(false), revisionGroup);
    m_sendNew = new QPushButton(QStringLiteral("&Send All New Firmware to J3"), revisionGroup);
    m_sendNew->setToolTip(ToQt(LoadString(IDS_TIP_SEND_NEWER)));
    auto* revisionLayout = new QVBoxLayout(revisionGroup);
    revisionLayout->addLayout(grid);
    revisionLayout->addSpacing(6);
    revisionLayout->addWidget(m_modeButton);
    revisionLayout->addWidget(m_sendNew);
    revisionLayout->addStretch(1);

    // Activity Log
    auto* logGroup = new QGroupBox(QStringLiteral("Activity Log"), this);
    m_log = new CRichEditCtrlContext(logGroup);
    m_log->setReadOnly(true);
    m_log->setAccessibleName(QStringLiteral("Activity log"));
    m_log->setFont(CreateLogFont());
    m_log->SetCharacterLimit(CRichEditCtrlContext::kLogCharacterLimit);
    m_log->EnableSaveLog("J3 Activity Log");
    // Long paths wrap: a log read sideways loses the start of every line.
    m_log->setLineWrapMode(QTextEdit::WidgetWidth);
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->addWidget(m_log);

    auto* top = new QHBoxLayout;
    top->addWidget(folderGroup, 1);
    top->addWidget(checkGroup);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(revisionGroup);
    bottom->addWidget(logGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom, 1);

    connect(m_default, &QPushButton::clicked, this, [this] { UseDefaultFolder(); });
    connect(m_browse, &QPushButton::clicked, this, [this] { BrowseForFolder(); });
    connect(m_checkRevisions, &QPushButton::clicked, this, [this] { CheckRevisions(); });
    connect(m_copy, &QPushButton::clicked, this, [this] { CopyNewFiles(); });
    connect(m_modeButton, &QPushButton::clicked, this, [this] { SendChecked(); });
    connect(m_sendNew, &QPushButton::clicked, this, [this] { SendNew(); });
    connect(m_folder, &QLineEdit::textEdited, this, [this] { m_folderEdited = true; });
    // Enter applies the folder as Tab does: by moving on.
    connect(m_folder, &QLineEdit::returnPressed, this, [this] { focusNextChild(); });

    WatchWhileShown({&m_model.AdvancedMode, &m_model.FirmwareFolder, &m_model.FirmwareStatus, &m_model.McuRevision,
                     &m_model.SvgaRevision, &m_model.FpgaRevisions, &m_model.LoadMcu, &m_model.LoadSvga,
                     &m_model.LoadFpga});

    AppendLog(GetProgramRevisionLine());
    AppendLog(GetOsVersionText());
    ShowInstalled();
    ShowChecked();
    ShowMode();
    EnableButtons();
}

// Members go in reverse order of declaration, so m_sender is destroyed before the m_host and
// m_files it was given.
CFirmwarePage::~CFirmwarePage() = default;

void CFirmwarePage::AppendLog(const std::string& line) { m_log->AppendLine(ToQt(line)); }

void CFirmwarePage::OnLogLine(const std::string& line) { AppendLog(TimePrefixNow() + line); }

// The focus moves on while the control is still enabled and holds it; enabling never moves the
// focus.
void CFirmwarePage::SetEnabledKeepingFocus(QWidget* control, bool enabled) {
    if (!enabled && control->hasFocus()) focusNextChild();
    control->setEnabled(enabled);
}

void CFirmwarePage::ShowAvailable() {
    const CFirmwareChoices choices = Choices();
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        m_available[row]->setText(ToQt(choices.AvailableText(ItemAt(row))));
}

void CFirmwarePage::ShowInstalled() {
    const CFirmwareChoices choices = Choices();
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        m_installed[row]->setText(ToQt(choices.InstalledText(ItemAt(row))));
}

void CFirmwarePage::ShowChecked() {
    const CFirmwareChoices choices = Choices();
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row) m_load[row]->setChecked(choices.IsChecked(ItemAt(row)));
}

void CFirmwarePage::Refresh(bool checkRequiredFiles) {
    m_files.Scan(m_model.FirmwareFolder.Get());
    ShowAvailable();
    EnableCheckBoxes();
    EnableButtons();
    if (!checkRequiredFiles) return;
    if (const std::string warning = FirmwareFolderWarning(m_files, m_model.GetDeviceName()); !warning.empty())
        DisplayStatus("%s", warning);
}

void CFirmwarePage::ShowMode() {
    const bool advanced = m_model.AdvancedMode.Get() != 0;
    if (!advanced) {
        for (QCheckBox* box : m_load) SetEnabledKeepingFocus(box, false);
    }
    m_loadHeader->setVisible(advanced);
    for (QCheckBox* box : m_load) box->setVisible(advanced);
    m_modeButton->setText(ModeButtonLabel(advanced));
    m_modeButton->setToolTip(ToQt(ModeButtonTip(advanced)));
}

void CFirmwarePage::EnableCheckBoxes() {
    if (m_model.AdvancedMode.Get() == 0) return;
    m_loadHeader->setEnabled(true);
    const CFirmwareChoices choices = Choices();
    for (int row = 0; row < FIRMWARE_ITEM_COUNT; ++row)
        SetEnabledKeepingFocus(m_load[row], choices.IsBoxEnabled(ItemAt(row)));
}

void CFirmwarePage::EnableButtons() {
    const CFirmwareChoices choices = Choices();
    SetEnabledKeepingFocus(m_sendNew, choices.IsSendNewEnabled());
    SetEnabledKeepingFocus(m_modeButton, choices.IsModeButtonEnabled());
}

void CFirmwarePage::OfferReleaseNotes() {
    if (!TakeReleaseNotesOffer(m_model, m_files, !IsSubscribed(), m_sender.IsSending())) return;
    // Posted: the release notes open once this notification has been handled.
    PostMessage(GetTopLevelWindow(GetHwnd()), WM_COMMAND, ID_HELP_RELEASE_NOTES, 0);
}

LRESULT CFirmwarePage::OnModelMessage(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_ADVANCED_MODE:
            ShowMode();
            EnableCheckBoxes();
            EnableButtons();
            break;
        case WM_FIRMWARE_FOLDER:
            m_folder->setText(ToQt(m_model.FirmwareFolder.Get()));
            Refresh(true);
            OfferReleaseNotes();
            break;
        case WM_FIRMWARE_STATUS:
            EnableCheckBoxes();
            EnableButtons();
            OfferReleaseNotes();
            break;
        case WM_MCU_REVISION:
        case WM_SVGA_REVISION:
        case WM_FPGA_REVISIONS:
            // Every row, whatever the message names: an array's subscription names only its
            // element 0, so slots 1 to 4 would keep what they showed before (or stay blank).
            ShowInstalled();
            // Boxes and buttons depend on the revisions too, which may arrive after the status.
            EnableCheckBoxes();
            EnableButtons();
            break;
        case WM_LOAD_MCU:
        case WM_LOAD_SVGA:
        case WM_LOAD_FPGA:
            ShowChecked();  // every row, for the same reason
            EnableButtons();
            break;
        default:
            break;
    }
    return 0;
}

void CFirmwarePage::OnPageShown() {
    if (m_model.Initialized.Get() == 0) return;
    // The folder's subscription has just refreshed and said what is missing; once is enough.
    Refresh(false);
    if (m_model.PortOpen.Get() != 0) m_model.m_pContactMachine->Connect();
}

// Gaining the focus starts a fresh edit; losing it applies the folder only if something was typed.
// Switching to another window is a focus loss too. The event is always passed on, so the edit
// behaves as usual.
bool CFirmwarePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_folder) {
        if (event->type() == QEvent::FocusIn) m_folderEdited = false;
        if (event->type() == QEvent::FocusOut && m_folderEdited) ApplyTypedFolder();
    }
    return CPage::eventFilter(watched, event);
}

void CFirmwarePage::ApplyTypedFolder() {
    m_folderEdited = false;
    if (const auto folder = FolderFromEdit(FromQt(m_folder->text()), m_model.FirmwareFolder.Get()))
        ApplyFirmwareFolder(m_model, *folder);
}

void CFirmwarePage::UseDefaultFolder() { ApplyFirmwareFolder(m_model, m_model.GetDefaultFirmwareFolder()); }

void CFirmwarePage::BrowseForFolder() {
    const std::string title = Format(IDS_SELECT_FIRMWARE_FOLDER, m_model.GetDeviceName());
    const std::string chosen = m_dialogs->PickFolder(this, title, m_model.FirmwareFolder.Get());
    if (!chosen.empty()) ApplyFirmwareFolder(m_model, chosen);
}

// The scan renews the available side; contacting the unit is for the installed side. Unlike
// OnPageShown, this does not look at PortOpen first.
void CFirmwarePage::CheckRevisions() {
    Refresh(true);
    m_model.m_pContactMachine->Connect();
}

void CFirmwarePage::CopyNewFiles() {
    if (m_checkRevisions->isEnabled()) {
        Refresh(false);
        m_dialogs->RunCopyDialog(m_model, this);
        DisplayStatus(IDS_READY);
    }
    Refresh(true);
    m_model.m_pContactMachine->Connect();
}

SendOutcome CFirmwarePage::Send(bool modeButton) {
    return m_sender.Send(GetSendMode(modeButton, m_model.AdvancedMode.Get() != 0));
}

SendOutcome CFirmwarePage::SendChecked() { return Send(true); }
SendOutcome CFirmwarePage::SendNew() { return Send(false); }

LoaderRunResult CFirmwarePage::CSendHost::RunLoader(int kind, int slot) {
    return RunLoaderDialog(m_page.m_model, kind, slot, &m_page, m_page.GetHwnd());
}

void CFirmwarePage::CSendHost::ShowError(const std::string& text) {
    m_page.PopupError(MB_OK | MB_ICONERROR, IDS_ERROR_CAPTION, text);
}

void CFirmwarePage::CSendHost::LogActivity(const std::string& line, bool timeStamped) {
    m_page.AppendLog(timeStamped ? TimePrefixNow() + line : line);
}

void CFirmwarePage::CSendHost::DisplayStatus(const std::string& text) { m_page.DisplayStatus("%s", text); }
void CFirmwarePage::CSendHost::DisplayVerboseStatus(const std::string& text) {
    m_page.DisplayVerboseStatus("%s", text);
}
// The send may have found a file gone that the table still offers: the folder is read again
// before its end is told, so the table shows what is there while the report is read.
void CFirmwarePage::CSendHost::SendEnded() { m_page.Refresh(true); }
