#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <string>

class QTextBrowser;

// The program's help: HTML pages compiled in under ":/help/", shown in one help window.
class CHelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit CHelpWindow(QWidget* parent = nullptr);
    QTextBrowser* Browser() const { return m_browser; }
    // Shows a page given as "Page.htm" or "Page.htm#Anchor"; false when the page does not exist.
    bool ShowTopic(const QString& topic);

private:
    QTextBrowser* m_browser;
};

// Where the help window opens: beside its owner on the right, else on the left, where it fits
// on the owner's screen; over the owner, a little down and to the right, when neither side has
// room; centred without an owner. Always wholly on the screen as far as its size allows.
QPoint HelpWindowPosition(const QRect& owner, const QSize& help, const QRect& screen);

// The page a topic names, "qrc:/help/Page.htm#Anchor"; empty for a topic that would leave the
// help folder or names no page.
QString HelpTopicUrl(const std::string& topic);

// Opens the help window at a topic ("Firmware.htm", "CommandTester.htm#MacroEditor"), or at the
// contents page for an empty topic. One help window serves the whole program; it is kept above
// the window that asked (so it works beside a modal dialog) and passes to the window above that
// dialog when the dialog closes. A topic that cannot be found gives
// the "Help Error" box owned by the asking window and returns nullptr.
CHelpWindow* ShowHelp(QWidget* parent, const std::string& topic = {});

// F1 anywhere in window (a dialog, whose modality keeps the main window's F1 from it) opens
// the help at topic.
void AddHelpShortcut(QWidget* window, const std::string& topic);

// The help window now open, or nullptr.
CHelpWindow* CurrentHelpWindow();

// The page shown for an empty topic.
inline constexpr const char* kHelpContentsTopic = "Contents.htm";
