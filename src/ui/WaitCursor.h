#pragma once
#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <vector>

// Shows the wait cursor over a window and all its controls while work runs, except over its
// Cancel or Close button, which keeps the arrow so the user can see it still answers.
// Begin/End nest: the normal cursors come back when the last EndWait balances the first BeginWait.
class CWaitCursorE {
public:
    explicit CWaitCursorE(QWidget* window, QWidget* cancelButton = nullptr);
    ~CWaitCursorE();
    CWaitCursorE(const CWaitCursorE&) = delete;
    CWaitCursorE& operator=(const CWaitCursorE&) = delete;

    void SetCancelButton(QWidget* button) { m_cancel = button; }
    void BeginWait();
    void EndWait();
    int WaitCount() const { return m_count; }

private:
    struct Saved {
        QPointer<QWidget> widget;
        bool hadCursor;
        QCursor cursor;
    };
    void Apply();
    void Restore();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_cancel;
    int m_count = 0;
    std::vector<Saved> m_saved;
};
