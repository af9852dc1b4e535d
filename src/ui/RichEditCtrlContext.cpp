#include "ui/RichEditCtrlContext.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "frontend/LogFile.h"
#include "ui/FileDialogs.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

CRichEditCtrlContext::CRichEditCtrlContext(QWidget* parent) : QTextEdit(parent) {
    QScrollBar* bar = verticalScrollBar();
    // Only the user's scrolling decides whether the view follows its end.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
        if (!m_inserting && isVisible()) m_followEnd = IsScrolledToBottom();
    });
    // The layout goes on after a line was added (and only starts when a hidden view is shown):
    // a view that follows its end stays there as its range grows.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (!m_followEnd) return;
        const bool inserting = m_inserting;
        m_inserting = true;
        bar->setValue(maximum);
        m_inserting = inserting;
    });
}

void CRichEditCtrlContext::showEvent(QShowEvent* event) {
    QTextEdit::showEvent(event);
    if (m_followEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QMenu* CRichEditCtrlContext::CreateContextMenu() {
    auto* menu = new QMenu(this);
    const bool selection = textCursor().hasSelection();
    const bool editable = !isReadOnly();

    QAction* undoItem = menu->addAction(QStringLiteral("&Undo\tCtrl+Z"), this, &QTextEdit::undo);
    undoItem->setEnabled(editable && document()->isUndoAvailable());
    menu->addSeparator();
    QAction* cutItem = menu->addAction(QStringLiteral("Cu&t\tCtrl+X"), this, &QTextEdit::cut);
    cutItem->setEnabled(selection && editable);
    QAction* copyItem = menu->addAction(QStringLiteral("&Copy\tCtrl+C"), this, &QTextEdit::copy);
    copyItem->setEnabled(selection);
    QAction* pasteItem = menu->addAction(QStringLiteral("&Paste\tCtrl+V"), this, &QTextEdit::paste);
    pasteItem->setEnabled(canPaste());
    QAction* deleteItem =
        menu->addAction(QStringLiteral("&Delete\tDel"), this, [this] { textCursor().removeSelectedText(); });
    deleteItem->setEnabled(selection && editable);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Select &All\tCtrl+A"), this, &QTextEdit::selectAll);
    if (!m_saveLogName.empty()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Save &Log..."), this, [this] { SaveLog(); });
    }
    return menu;
}

void CRichEditCtrlContext::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Keyboard) {
        QTextEdit::contextMenuEvent(event);
        return;
    }
    QMenu* menu = CreateContextMenu();
    // popup() returns at once, so the menu deletes itself on closing; otherwise closed menus would
    // pile up under the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool CRichEditCtrlContext::SaveLog() {
    const std::string text = FromQt(toPlainText());
    return SaveLogText(OwnerHandle(this), m_saveLogName.empty() ? std::string("J3 Log") : m_saveLogName, text,
                       [this](const FileDialogRequest& request) {
                           return FileDialogsOr(m_fileDialogs).Ask(this, request);
                       }) != FALSE;
}

void CRichEditCtrlContext::ShowDocument(const QString& html) {
    setReadOnly(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // A quarter inch in pixels: 24 at 96 dpi.
    setTabStopDistance(logicalDpiX() / 4.0);
    setHtml(html);
}

bool CRichEditCtrlContext::IsScrolledToBottom() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->maximum() == 0 || bar->value() >= bar->maximum();
}

void CRichEditCtrlContext::AppendLine(const QString& line) { InsertAtEnd(true, line, QTextCharFormat()); }

void CRichEditCtrlContext::AppendText(const QString& text, const QTextCharFormat& format) {
    InsertAtEnd(false, text, format);
}

void CRichEditCtrlContext::InsertAtEnd(bool newBlock, const QString& text, const QTextCharFormat& format) {
    const bool follow = isVisible() ? IsScrolledToBottom() : m_followEnd;
    m_followEnd = follow;
    m_inserting = true;
    // Log lines are not edits: Undo must never take them away again.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    if (newBlock && !document()->isEmpty()) end.insertBlock();
    // The unit's and the string table's lines end in CR LF; one line break each.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    end.insertText(lines, format);
    TrimToLimit();
    document()->setUndoRedoEnabled(undo);
    if (follow) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_inserting = false;
}

void CRichEditCtrlContext::TrimToLimit() {
    QTextDocument* doc = document();
    if (m_characterLimit <= 0 || doc->characterCount() <= m_characterLimit) return;
    // The first line that stays is the one holding the position that leaves three quarters of
    // the limit after it. A stream without line breaks (the Command Tester's answers) is one
    // line: its oldest characters go instead, or it would grow without end.
    const int keep = m_characterLimit - m_characterLimit / 4;
    const int from = doc->characterCount() - keep;
    const QTextBlock first = doc->findBlock(from);
    const int end = first.isValid() && first != doc->firstBlock() ? first.position() : from;
    QTextCursor cut(doc);
    cut.movePosition(QTextCursor::Start);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
}
