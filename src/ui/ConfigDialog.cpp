#include "ui/ConfigDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "ui/FileDialogs.h"
#include "ui/Help.h"
#include "ui/QtText.h"

CConfigDialog::CConfigDialog(const QString& caption, const QString& message, QWidget* parent, IFileDialogs* fileDialogs)
    : QDialog(parent),
      m_fileDialogs(FileDialogsOr(fileDialogs)),
      m_message(new QLabel(message, this)),
      m_progress(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_wait(this) {
    AddHelpShortcut(this, "Configuration.htm");
    setWindowTitle(caption);
    setModal(true);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(320);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_wait.SetCancelButton(m_cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

void CConfigDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can get further show events; the flag keeps the run from starting twice.
    if (m_started) return;
    m_started = true;
    // The file dialog opens over this one once it is on the screen.
    QTimer::singleShot(0, this, [this] { OnShown(); });
}

FileDialogAnswer CConfigDialog::AskFile(const FileDialogRequest& request) { return m_fileDialogs.Ask(this, request); }

// The bar counts in int, so a larger range is capped at 2147483647 instead of turning negative. A
// range of 0 makes Qt show a busy indicator.
void CConfigDialog::SetProgressRange(DWORD range) {
    constexpr DWORD kMax = static_cast<DWORD>(std::numeric_limits<int>::max());
    m_progress->setRange(0, static_cast<int>(range < kMax ? range : kMax));
}

// QProgressBar ignores values outside its range, so a position past the end is cut to the maximum:
// 250 of 100 shows as 100.
void CConfigDialog::SetProgressPosition(DWORD position) {
    m_progress->setValue(
        static_cast<int>(position < static_cast<DWORD>(m_progress->maximum()) ? position : m_progress->maximum()));
}

void CConfigDialog::SetCancelText(const std::string& text) { m_cancel->setText(ToQt(text)); }
