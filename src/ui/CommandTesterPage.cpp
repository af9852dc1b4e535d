/*
 * Lets the user send typed commands and macros to the unit and read the traffic in a log. The
 * Enter key, a closing semicolon and the macro buttons all lead to Send, while received text
 * enters through OnSerialEvent; both directions go to m_transcript, which is built on this page
 * and its log methods. Model messages switch the controls on and off and renew the macro captions.
 * m_focusReturn remembers the control used last, so that Send can give the focus back to it.
 */
#include "ui/CommandTesterPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "platform/Window.h"
#include "text/StringTable.h"
#include "ui/EditCommandMacrosDlg.h"
#include "ui/LogFont.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

void CCommandEntry::keyPressEvent(QKeyEvent* event) {
    // Comes before the key is handled, so the page has already noted the entry in m_focusReturn
    // when Enter or a semicolon leads to Send.
    emit keyWentDown();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterPressed();
        return;
    }
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        if (event->key() == Qt::Key_Up)
            emit olderWanted();
        else
            emit newerWanted();
        return;
    }
    // Other keys can produce a carriage return as well, as Ctrl+M can; it must not end up in the
    // command.
    if (event->text() == QStringLiteral("\r")) return;
    QLineEdit::keyPressEvent(event);
}

CCommandTesterPage::CCommandTesterPage(CModel& model, QWidget* parent)
    : CPage(model, QStringLiteral("Command Tester"), "CommandTester.htm", parent),
      m_prompt(new QLabel(ToQt("&Enter " + model.GetDeviceName() + " command. Enter key or semicolon sends:"), this)),
      m_entry(new CCommandEntry(this)),
      m_editMacros(new QPushButton(QStringLiteral("Edit &Macros"), this)),
      m_clear(new QPushButton(QStringLiteral("&Clear"), this)),
      m_pause(new QPushButton(QStringLiteral("&Pause"), this)),
      m_pausedNote(new QLabel(this)),
      m_log(new CRichEditCtrlContext(this)),
      m_transcript(*this, CRichEditCtrlContext::kLogCharacterLimit) {
    const QFont logFont = CreateLogFont();
    m_entry->setFont(logFont);
    m_log->setFont(logFont);
    m_log->setReadOnly(true);
    m_log->setAccessibleName(QStringLiteral("Command Tester log"));
    m_log->EnableSaveLog("J3 Command Tester Log");
    // A unit that reports on its own (auto information) fills the log for as long as it runs.
    m_log->SetCharacterLimit(CRichEditCtrlContext::kLogCharacterLimit);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setLineWrapMode(QTextEdit::WidgetWidth);
    // Makes the prompt's Alt+E shortcut move the focus to the entry.
    m_prompt->setBuddy(m_entry);
    m_editMacros->setToolTip(ToQt(LoadString(IDS_TIP_EDIT_MACROS)));
    m_clear->setToolTip(ToQt(LoadString(IDS_TIP_CLEAR_LOG)));
    m_pause->setCheckable(true);
    m_pause->setToolTip(QStringLiteral("Hold what the unit sends, to read the log; nothing is lost"));
    m_pausedNote->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(m_entry, 1);
    top->addWidget(m_editMacros);
    top->addWidget(m_clear);
    top->addWidget(m_pause);
    auto* macros = new QGridLayout;
    // Four buttons to a row: index 5 is labelled "Macro 6" and sits in row 1, column 1. The lambda
    // copies `i` because it runs long after the loop has ended.
    for (size_t i = 0; i < kMacroCount; ++i) {
        m_macros[i] = new QPushButton(QStringLiteral("Macro %1").arg(i + 1), this);
        m_macros[i]->setToolTip(ToQt(LoadString(IDS_TIP_SEND_MACRO)));
        macros->addWidget(m_macros[i], static_cast<int>(i / 4), static_cast<int>(i % 4));
        connect(m_macros[i], &QPushButton::clicked, this, [this, i] { SendMacro(i); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addLayout(top);
    layout->addLayout(macros);
    layout->addWidget(m_pausedNote);
    layout->addWidget(m_log, 1);

    connect(m_entry, &CCommandEntry::keyWentDown, this, [this] { m_focusReturn = m_entry; });
    connect(m_entry, &CCommandEntry::enterPressed, this, [this] { SendEntry(FromQt(m_entry->text())); });
    // textChanged also fires when the program sets the text, which is why Send and ShowRecalled
    // block the entry's signals around their changes.
    connect(m_entry, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string entry = FromQt(text);
        if (EndsCommand(entry)) SendEntry(entry);
    });
    connect(m_entry, &CCommandEntry::olderWanted, this,
            [this] { ShowRecalled(m_history.Older(FromQt(m_entry->text()))); });
    connect(m_entry, &CCommandEntry::newerWanted, this, [this] { ShowRecalled(m_history.Newer()); });
    connect(m_clear, &QPushButton::clicked, this, [this] { ClearLog(); });
    connect(m_editMacros, &QPushButton::clicked, this, [this] { EditMacros(); });
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) { SetPaused(paused); });

    // A task's end frees the line the page waited for.
    WatchWhileShown({&m_model.CommandCaption, &m_model.FirmwareStatus, &m_model.MachineFinished});
    // Must follow the creation of the widgets, since EnableControls finds them through the page's
    // list of children.
    EnableControls(AreTesterControlsEnabled(m_model));
}

void CCommandTesterPage::OnPageShown() {
    // The captions' subscription announced index 0 only.
    for (size_t i = 0; i < kMacroCount; ++i) m_macros[i]->setText(ToQt(m_model.CommandCaption.Get(i)));
    // Shown while a cancelled capture drains, the page waits with the others.
    if (m_model.Initialized.Get() != 0) EnableControls(AreTesterControlsEnabled(m_model));
    // Comes after the enabling because a disabled widget does not accept the focus.
    m_entry->setFocus();
}

LRESULT CCommandTesterPage::OnModelMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == m_model.FirmwareStatus.m_message || msg == m_model.MachineFinished.m_message) {
        EnableControls(AreTesterControlsEnabled(m_model));
    } else if (msg == m_model.CommandCaption.m_message && wParam < kMacroCount) {
        m_macros[wParam]->setText(ToQt(m_model.CommandCaption.Get(wParam)));
    }
    return 0;
}

void CCommandTesterPage::EnableControls(bool enabled) {
    // A lost unit's last words matter most: nothing stays held behind a disabled button.
    if (!enabled) m_pause->setChecked(false);
    // Direct children are enough, as Qt passes a disabled state down to the widgets inside them.
    // This covers the labels and the log as well as the buttons.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setEnabled(enabled);
}

// The transcript changes state first because ShowHeld asks it whether it is paused; on resuming,
// ShowHeld therefore returns at once.
void CCommandTesterPage::SetPaused(bool paused) {
    m_transcript.SetPaused(paused);
    m_pausedNote->setVisible(paused);
    ShowHeld();
}

void CCommandTesterPage::ShowHeld() {
    if (!m_transcript.IsPaused()) return;
    m_pausedNote->setText(
        QStringLiteral("Paused: %1 characters held, shown when you resume (Alt+P)").arg(m_transcript.HeldSize()));
}

// Returns false when the model does not allow the text to be sent, and then leaves the entry as it
// was, so the user can try again.
bool CCommandTesterPage::Send(const std::string& text) {
    if (!CanSendText(m_model, text)) return false;
    {
        // Emptying the entry is a change the semicolon rule must not see as a new command.
        const QSignalBlocker blocker(m_entry);
        m_entry->clear();
    }
    SendTesterText(m_model, &m_transcript, text);
    // While the page is paused, the sending may have changed the number of characters held, so the
    // note is refreshed.
    ShowHeld();
    if (m_focusReturn) m_focusReturn->setFocus();
    return true;
}

// Only a command that was really sent enters the history. Macros call Send directly and are not
// recorded.
void CCommandTesterPage::SendEntry(const std::string& text) {
    if (Send(text)) m_history.Add(text);
}

// Without a command to recall, the entry keeps its text. The signals are blocked because a
// recalled command may end in a semicolon and would otherwise be sent at once, before the user
// could edit it.
void CCommandTesterPage::ShowRecalled(const std::optional<std::string>& command) {
    if (!command) return;
    const QSignalBlocker blocker(m_entry);
    m_entry->setText(ToQt(*command));
    m_entry->end(false);
}

void CCommandTesterPage::SendMacro(size_t index) {
    if (index >= kMacroCount) return;
    m_focusReturn = m_macros[index];
    // The entry's text is read here because Send empties the entry.
    Send(MacroSendText(FromQt(m_entry->text()), m_model.CommandText.Get(index)));
}

void CCommandTesterPage::ClearLog() {
    m_focusReturn = m_clear;
    m_log->clear();
    m_transcript.ViewCleared();
    m_clear->setFocus();
}

void CCommandTesterPage::EditMacros() {
    m_focusReturn = m_editMacros;
    CEditCommandMacrosDlg dialog(m_model, this);
    dialog.exec();
}

void CCommandTesterPage::OnSerialEvent(WPARAM, LPARAM) {
    // When the read yields no text, neither the arrival time nor the log is touched.
    if (const std::optional<std::string> text = ReadTesterChunk(m_model.m_port)) {
        // The time is noted before the text is appended, so the transcript already has it when the
        // text arrives.
        m_transcript.NoteArrival(GetTickCount());
        AppendLogText(m_transcript, *text, ITesterLog::Kind::Received);
        ShowHeld();
    }
}

ITesterLog::Scroll CCommandTesterPage::GetScroll() const {
    const QScrollBar* bar = m_log->verticalScrollBar();
    // Qt's maximum is the last position; the rule counts the range to the end of the last page.
    return {bar->value(), bar->pageStep(), bar->maximum() + bar->pageStep()};
}

void CCommandTesterPage::InsertAtEnd(const std::string& text, Kind kind) {
    // Received text has no colour of its own: it is drawn in the palette's text colour, which
    // follows the theme (and a change of it) like every other text.
    QTextCharFormat format;
    if (kind == Kind::Sent) {
        // Lightness runs from 0 to 255, so a background in the lower half counts as dark. The
        // choice is made at each insertion, and sent text already in the log keeps the colour it
        // was given.
        const bool dark = m_log->palette().color(QPalette::Base).lightness() < 128;
        format.setForeground(QColor::fromRgb(static_cast<QRgb>(dark ? kSentTextColourOnDark : kSentTextColour)));
    }
    // Through the view's own append, which keeps it within its character limit.
    QString shown = ToQt(text);
    // Only the line feeds are left to break lines: "OK\r\n" is shown as "OK\n".
    shown.remove(QLatin1Char('\r'));
    m_log->AppendText(shown, format);
}

void CCommandTesterPage::ScrollToBottom() {
    QScrollBar* bar = m_log->verticalScrollBar();
    bar->setValue(bar->maximum());
}
