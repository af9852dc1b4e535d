#include "ui/Help.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/MessageBox.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/OwnerHandle.h"
#include "ui/QtText.h"

namespace {

// Turns null by itself when the window is deleted, whether by closing or along with its parent, so
// testing it is enough to know whether a window is open.
QPointer<CHelpWindow> g_helpWindow;

// Room left between the owner and the help window beside it.
constexpr int kBesideGap = 8;
// Offset of a help window that has to overlap its owner, so the owner's title stays visible.
constexpr int kOverlapOffset = 40;

void PlaceBesideOwner(CHelpWindow* help, QWidget* owner) {
    const QScreen* screen =
        owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // A small screen gets a help window it can hold whole.
    help->resize(help->size().boundedTo(available.size() * 9 / 10));
    const QRect ownerFrame = owner != nullptr ? owner->frameGeometry() : QRect();
    help->move(HelpWindowPosition(ownerFrame, help->size(), available));
}

const QString kHelpFolder = QStringLiteral(":/help/");

void MoveHelpWindow(QWidget* owner) {
    const QRect geometry = g_helpWindow->geometry();
    const bool shown = g_helpWindow->isVisible();
    // setParent hides a widget and can move it, so geometry and visibility are read before this
    // call and put back after it.
    g_helpWindow->setParent(owner, Qt::Window);
    g_helpWindow->setGeometry(geometry);
    if (shown) g_helpWindow->show();
}

// A dialog that asked for help and is now closed hands the help window on to the window above
// it, so the help the user was reading stays open.
class CHelpOwnerWatch : public QObject {
public:
    // The watch is a child of the window it filters and is deleted with it, so nothing has to
    // remove the filter.
    explicit CHelpOwnerWatch(QWidget* owner) : QObject(owner) { owner->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Hide comes however the dialog is closed, and before the dialog is deleted, while its
        // child help window can still be moved away.
        if (event->type() == QEvent::Hide && watched == parent()) {
            auto* owner = static_cast<QWidget*>(watched);
            if (g_helpWindow && g_helpWindow->parentWidget() == owner) {
                QWidget* above = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
                MoveHelpWindow(above);
            }
        }
        return false;
    }
};

}  // namespace

CHelpWindow::CHelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("J3 Utility Help"));
    auto* contents = new QPushButton(QStringLiteral("&Contents"), this);
    auto* back = new QPushButton(QStringLiteral("&Back"), this);
    auto* forward = new QPushButton(QStringLiteral("&Forward"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(QString::fromLatin1(kHelpContentsTopic)); });
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Escape closes the help as it closes a dialog.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QPushButton::setEnabled);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        const QString page = m_browser->documentTitle();
        setWindowTitle(page.isEmpty() ? QStringLiteral("J3 Utility Help")
                                      : QStringLiteral("J3 Utility Help - ") + page);
    });
    // Pages link only to each other; anything else is not ours to open.
    m_browser->setOpenExternalLinks(false);
    m_browser->setOpenLinks(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(contents);
    buttons->addWidget(back);
    buttons->addWidget(forward);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    resize(780, 620);
}

// A topic that cannot be resolved leaves the current page in place; an empty topic resolves to the
// contents page.
bool CHelpWindow::ShowTopic(const QString& topic) {
    const QString url = HelpTopicUrl(FromQt(topic));
    if (url.isEmpty()) return false;
    m_browser->setSource(QUrl(url));
    return true;
}

// For "CommandTester.htm#MacroEditor" the path becomes ":/help/CommandTester.htm", the anchor
// "MacroEditor", and the result "qrc:/help/CommandTester.htm#MacroEditor".
QString HelpTopicUrl(const std::string& topic) {
    QString text = ToQt(topic.empty() ? std::string(kHelpContentsTopic) : topic);
    QString anchor;
    // The anchor is cut off first because the file check needs the bare page name; "#Top" leaves
    // no page name and is refused below.
    if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0) {
        anchor = text.mid(hash + 1);
        text.truncate(hash);
    }
    // cleanPath resolves ".." before the prefix test: "../x.htm" becomes ":/x.htm", which no
    // longer starts with ":/help/".
    const QString path = QDir::cleanPath(kHelpFolder + text);
    if (text.isEmpty() || !path.startsWith(kHelpFolder) || !QFile::exists(path)) return {};
    QUrl url(QStringLiteral("qrc") + path);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    return url.toString();
}

namespace {

// Takes F1 as it reaches the window, from whichever of its widgets had the focus and left it.
class CHelpKey final : public QObject {
public:
    CHelpKey(QWidget* window, std::string topic) : QObject(window), m_window(window), m_topic(std::move(topic)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            ShowHelp(m_window, m_topic);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_window;
    std::string m_topic;
};

}  // namespace

void AddHelpShortcut(QWidget* window, const std::string& topic) {
    window->installEventFilter(new CHelpKey(window, topic));
}

CHelpWindow* ShowHelp(QWidget* parent, const std::string& topic) {
    const QString url = HelpTopicUrl(topic);
    if (url.isEmpty()) {
        const std::string page = topic.empty() ? std::string(kHelpContentsTopic) : topic;
        MessageBox(OwnerHandle(parent),
                   Format(IDS_HELP_PAGE_MISSING, page, FromQt(kHelpFolder) + page.substr(0, page.find('#'))),
                   LoadString(IDS_HELP_ERROR), MB_OK | MB_ICONWARNING);
        return nullptr;
    }
    QWidget* owner = parent ? parent->window() : nullptr;
    // Kept above the asking window: a window of another owner would be blocked by a modal
    // dialog that asks for help.
    if (g_helpWindow && g_helpWindow->parentWidget() != owner) MoveHelpWindow(owner);
    if (!g_helpWindow) g_helpWindow = new CHelpWindow(owner);
    // A window the platform would place itself may land at 0,0, far from the window that asked.
    if (!g_helpWindow->isVisible()) PlaceBesideOwner(g_helpWindow, owner);
    if (owner && owner->parentWidget()) {
        const QObjectList& children = owner->children();
        const bool watched = std::any_of(children.begin(), children.end(),
                                         [](QObject* c) { return dynamic_cast<CHelpOwnerWatch*>(c) != nullptr; });
        if (!watched) new CHelpOwnerWatch(owner);
    }
    g_helpWindow->show();
    g_helpWindow->raise();
    g_helpWindow->activateWindow();
    g_helpWindow->Browser()->setSource(QUrl(url));
    return g_helpWindow;
}

CHelpWindow* CurrentHelpWindow() { return g_helpWindow; }

QPoint HelpWindowPosition(const QRect& owner, const QSize& help, const QRect& screen) {
    if (!owner.isValid()) return screen.center() - QPoint(help.width() / 2, help.height() / 2);
    QPoint at;
    if (owner.right() + kBesideGap + help.width() <= screen.right()) {
        at = QPoint(owner.right() + 1 + kBesideGap, owner.top());
    } else if (owner.left() - kBesideGap - help.width() >= screen.left()) {
        at = QPoint(owner.left() - kBesideGap - help.width(), owner.top());
    } else {
        at = owner.topLeft() + QPoint(kOverlapOffset, kOverlapOffset);
    }
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - help.width())));
    at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - help.height())));
    return at;
}
