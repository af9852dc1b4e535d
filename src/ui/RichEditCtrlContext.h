#pragma once
#include <QTextCharFormat>
#include <QTextEdit>
#include <string>

class IFileDialogs;
class QMenu;

// The text view of every log and document window: a QTextEdit with the program's own
// eight-item context menu (Undo, Cut, Copy, Paste, Delete, Select All) whose items are greyed
// by what the view can do right now, and the log-line append rule.
class CRichEditCtrlContext : public QTextEdit {
    Q_OBJECT
public:
    // The activity logs' limit in characters; the oldest text goes past it.
    static constexpr int kLogCharacterLimit = 0x200000;

    explicit CRichEditCtrlContext(QWidget* parent = nullptr);

    // The menu as it would pop up now, parented to this view; the caller owns it (delete it,
    // or let the view's destruction take it).
    QMenu* CreateContextMenu();

    // Appends one line as plain text (markup in it is shown, not interpreted) on a new
    // paragraph. The view follows the new line only when it was already at the bottom, so a
    // user who scrolled up to read is not disturbed.
    void AppendLine(const QString& line);
    // Appends text at the end in the given character format without adding a line break, with
    // the same scrolling rule.
    void AppendText(const QString& text, const QTextCharFormat& format);

    bool IsScrolledToBottom() const;

    // Keeps the view at most `characters` long: past it the oldest whole lines go, in one step
    // down to three quarters of the limit, so a log at its limit costs about what a line costs
    // below it (one block removed per new line re-lays out the whole document each time). Text
    // that has no line break to cut at loses its oldest characters. 0: no limit.
    void SetCharacterLimit(int characters) { m_characterLimit = characters; }
    int CharacterLimit() const { return m_characterLimit; }

    // Offers "Save Log..." in the context menu, proposing "<baseName>.txt"; the file is asked
    // through `dialogs` (not owned, outliving the view), the system's dialog when none is given.
    void EnableSaveLog(const std::string& baseName, IFileDialogs* dialogs = nullptr) {
        m_saveLogName = baseName;
        m_fileDialogs = dialogs;
    }
    // Asks for a file and writes the log to it as plain text; false when cancelled or failed.
    bool SaveLog();

    // Read-only view of a document (licence, release notes): lines wrap at the view's width and
    // tabs stop every quarter inch, where list writers put the text after a bullet.
    void ShowDocument(const QString& html);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A log that followed its end shows the newest line again when it is shown: lines added
    // while it was hidden are laid out only now.
    void showEvent(QShowEvent* event) override;

private:
    // Inserts at the end without touching the user's caret or the undo history.
    void InsertAtEnd(bool newBlock, const QString& text, const QTextCharFormat& format);
    void TrimToLimit();

    int m_characterLimit = 0;
    bool m_followEnd = true;  // the view was at its end when last appended to or scrolled
    bool m_inserting = false;
    std::string m_saveLogName;  // empty: no "Save Log..."
    IFileDialogs* m_fileDialogs = nullptr;
};
