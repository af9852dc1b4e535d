#pragma once
#include <QLabel>
#include <QString>

// The status bar's one pane: always one line high. A status line with line breaks is shown on
// one line, one too long for the pane ends in "..." and carries the whole text in its tooltip.
class CStatusPane final : public QLabel {
    Q_OBJECT

public:
    explicit CStatusPane(QWidget* parent = nullptr);

    void SetStatusText(const QString& text);
    // The whole text as it was given.
    const QString& StatusText() const { return m_text; }

    // The text on one line: every line break (CR LF, LF, CR) becomes one blank.
    static QString OneLine(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowElided();

    QString m_text;
};
