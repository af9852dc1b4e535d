#include "ui/WaitCursor.h"

CWaitCursorE::CWaitCursorE(QWidget* window, QWidget* cancelButton) : m_window(window), m_cancel(cancelButton) {}

CWaitCursorE::~CWaitCursorE() {
    if (m_count > 0) Restore();
}

void CWaitCursorE::BeginWait() {
    if (m_count++ == 0) Apply();
}

void CWaitCursorE::EndWait() {
    if (m_count == 0) return;
    if (--m_count == 0) Restore();
}

void CWaitCursorE::Apply() {
    if (!m_window) return;
    // Controls with a cursor of their own (text fields, views) would otherwise keep it, so
    // each one that set a cursor gets the wait cursor too and has its own put back afterwards.
    auto remember = [this](QWidget* w) { m_saved.push_back({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()}); };
    remember(m_window);
    m_window->setCursor(Qt::WaitCursor);
    const QList<QWidget*> children = m_window->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (child == m_cancel || !child->testAttribute(Qt::WA_SetCursor)) continue;
        remember(child);
        child->setCursor(Qt::WaitCursor);
    }
    if (m_cancel) {
        remember(m_cancel);
        m_cancel->setCursor(Qt::ArrowCursor);
    }
}

void CWaitCursorE::Restore() {
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (!it->widget) continue;
        if (it->hadCursor)
            it->widget->setCursor(it->cursor);
        else
            it->widget->unsetCursor();
    }
    m_saved.clear();
}
