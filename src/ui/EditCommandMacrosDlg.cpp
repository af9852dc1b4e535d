#include "ui/EditCommandMacrosDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/Model.h"
#include "ui/Help.h"
#include "ui/QtText.h"

namespace {

// The part after # is the anchor within the help page.
constexpr const char* kMacroEditorHelpTopic = "CommandTester.htm#MacroEditor";

}  // namespace

CEditCommandMacrosDlg::CEditCommandMacrosDlg(CModel& model, QWidget* parent)
    : QDialog(parent),
      m_model(model),
      m_save(new QPushButton(QStringLiteral("Save"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_help(new QPushButton(QStringLiteral("Help"), this)) {
    setWindowTitle(QStringLiteral("Edit Macros"));
    setModal(true);
    setSizeGripEnabled(true);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Button Label"), this), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Text to Send"), this), 0, 2);
    for (size_t i = 0; i < kMacroCount; ++i) {
        const int row = static_cast<int>(i) + 1;
        grid->addWidget(new QLabel(QString::number(row), this), row, 0, Qt::AlignRight);
        m_captions[i] = new QLineEdit(this);
        m_texts[i] = new QLineEdit(this);
        // The column heads and row numbers are no buddies: each field says which it is.
        m_captions[i]->setAccessibleName(QStringLiteral("Macro %1 button label").arg(row));
        m_texts[i]->setAccessibleName(QStringLiteral("Macro %1 text to send").arg(row));
        grid->addWidget(m_captions[i], row, 1);
        grid->addWidget(m_texts[i], row, 2);
    }
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_help);
    m_save->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(560, sizeHint().height());

    connect(m_save, &QPushButton::clicked, this, [this] { Save(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { ShowMacroHelp(); });

    // A subscription announces index 0 only: every edit is filled here.
    m_subscribed = true;
    m_model.CommandCaption.Subscribe(GetHwnd());
    m_model.CommandText.Subscribe(GetHwnd());
    for (size_t i = 0; i < kMacroCount; ++i) {
        m_captions[i]->setText(ToQt(m_model.CommandCaption.Get(i)));
        m_texts[i]->setText(ToQt(m_model.CommandText.Get(i)));
    }
}

CEditCommandMacrosDlg::~CEditCommandMacrosDlg() { Unsubscribe(); }

// Reached from Save and again from the destructor; the flag makes the second call do nothing.
void CEditCommandMacrosDlg::Unsubscribe() {
    if (!m_subscribed) return;
    m_subscribed = false;
    m_model.CommandCaption.Unsubscribe(GetHwnd());
    m_model.CommandText.Unsubscribe(GetHwnd());
}

LRESULT CEditCommandMacrosDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM) {
    if (wParam >= kMacroCount) return 0;
    if (msg == m_model.CommandCaption.m_message) m_captions[wParam]->setText(ToQt(m_model.CommandCaption.Get(wParam)));
    if (msg == m_model.CommandText.m_message) m_texts[wParam]->setText(ToQt(m_model.CommandText.Get(wParam)));
    return 0;
}

void CEditCommandMacrosDlg::Save() {
    // Comes before the store, so that messages about the new values do not return to this dialog
    // while it is still handing them over.
    Unsubscribe();
    // The edits are all read out first, and the model then gets the complete set in one call.
    std::array<std::string, kMacroCount> captions, texts;
    for (size_t i = 0; i < kMacroCount; ++i) {
        captions[i] = FromQt(m_captions[i]->text());
        texts[i] = FromQt(m_texts[i]->text());
    }
    StoreMacros(m_model, captions, texts);
    accept();
}

void CEditCommandMacrosDlg::ShowMacroHelp() { ShowHelp(this, kMacroEditorHelpTopic); }

// F1 does the same as the Help button; other keys, Enter and Escape among them, keep QDialog's
// handling.
void CEditCommandMacrosDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        ShowMacroHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}
