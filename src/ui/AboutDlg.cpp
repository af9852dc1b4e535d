/*
 * Builds the About dialog in one go in its constructor: the version record and the system
 * description become two selectable texts beside the icon, with Close and the licence button
 * below. FormatAboutText turns a version record into the main text and is used only when the
 * record could be read. The licence dialog is created anew for each click and runs modally over
 * this one.
 */
#include "ui/AboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "frontend/ProgramLines.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/FileVersionInfo.h"
#include "ui/LicenseDlg.h"
#include "ui/QtText.h"

std::string FormatAboutText(const CFileVersionInfo& info) {
    return Format(IDS_ABOUT_TEXT, info.FileDescription, info.GetVersionPart(3), info.GetVersionPart(2),
                  info.GetVersionPart(1), info.GetVersionPart(0), info.LegalCopyright);
}

CAboutDlg::CAboutDlg(QWidget* owner)
    : QDialog(owner),
      m_text(new QLabel(QStringLiteral("J3 Utility"), this)),
      m_system(new QLabel(this)),
      m_license(new QPushButton(QStringLiteral("View License Agreement"), this)) {
    setWindowTitle(QStringLiteral("About Ulvanter J3 Utility"));
    CFileVersionInfo info;
    // Without a readable record the dialog keeps its plain text.
    if (info.ReadModule()) m_text->setText(ToQt(FormatAboutText(info)));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_system->setText(ToQt(GetOsVersionText()));
    m_system->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_system->setWordWrap(true);

    auto* icon = new QLabel(this);
    // The style's information icon stands in when the application has no window icon, whose pixmap
    // would be empty.
    const QIcon programIcon = QApplication::windowIcon().isNull()
                                  ? style()->standardIcon(QStyle::SP_MessageBoxInformation)
                                  : QApplication::windowIcon();
    icon->setPixmap(programIcon.pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_license, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setDefault(true);
    close->setAutoDefault(true);
    // Push buttons in a dialog are auto-default unless told otherwise; switched off here, Enter
    // keeps meaning Close.
    m_license->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_license, &QPushButton::clicked, this, [this] {
        CLicenseDlg license(this);
        license.exec();
    });

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_text);
    texts->addSpacing(8);
    texts->addWidget(m_system);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // The dialog takes its layout's size hint and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
