#include "ui/Help.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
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

QPointer<CHelpWindow> g_helpWindow;

const QString kHelpFolder = QStringLiteral(":/help/");

void MoveHelpWindow(QWidget* owner) {
    const QRect geometry = g_helpWindow->geometry();
    const bool shown = g_helpWindow->isVisible();
    g_helpWindow->setParent(owner, Qt::Window);
    g_helpWindow->setGeometry(geometry);
    if (shown) g_helpWindow->show();
}

// A dialog that asked for help and is now closed hands the help window on to the window above
// it, so the help the user was reading stays open.
class CHelpOwnerWatch : public QObject {
public:
    explicit CHelpOwnerWatch(QWidget* owner) : QObject(owner) { owner->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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

bool CHelpWindow::ShowTopic(const QString& topic) {
    const QString url = HelpTopicUrl(FromQt(topic));
    if (url.isEmpty()) return false;
    m_browser->setSource(QUrl(url));
    return true;
}

QString HelpTopicUrl(const std::string& topic) {
    QString text = ToQt(topic.empty() ? std::string(kHelpContentsTopic) : topic);
    QString anchor;
    if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0) {
        anchor = text.mid(hash + 1);
        text.truncate(hash);
    }
    const QString path = QDir::cleanPath(kHelpFolder + text);
    if (text.isEmpty() || !path.startsWith(kHelpFolder) || !QFile::exists(path)) return {};
    QUrl url(QStringLiteral("qrc") + path);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    return url.toString();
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
