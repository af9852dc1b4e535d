#include "ui/MainFrame.h"
#include "machines/MachineFactories.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <array>

#include "app/ServiceHistoryFile.h"
#include "app/ServiceHistoryScan.h"
#include "frontend/ContactOutcome.h"
#include "frontend/FrameTitle.h"
#include "frontend/ServiceJob.h"
#include "frontend/WindowPlacement.h"
#include "serial/SerialLink.h"
#include "text/Messages.h"
#include "text/StringTable.h"
#include "ui/AboutDlg.h"
#include "ui/ContactRecorder.h"
#include "ui/FileVersionInfo.h"
#include "ui/Help.h"
#include "ui/OptionsDlg.h"
#include "ui/Page.h"
#include "ui/QtText.h"
#include "ui/ServiceHistoryDlg.h"
#include "ui/StatusPane.h"
#include "ui/TabView.h"

namespace {

// The first line of a prompt string: what the status bar shows while its item is highlighted.
QString PromptOf(UINT id) {
    // Without a line break find gives npos, and substr then keeps the whole text.
    const std::string text = LoadString(id);
    return ToQt(text.substr(0, text.find('\n')));
}

template <class T>
void Invert(CPersistentValue<T>& value) {
    value.Set(value.Get() ? T{0} : T{1});
}

}  // namespace

// The router's initializer dereferences m_model, so m_model has to be declared before m_router in
// the class.
CMainFrame::CMainFrame(ISettingsBackend& settings, QWidget* parent)
    : QMainWindow(parent), m_model(std::make_unique<CModel>(settings, J3MachineFactory())), m_router(*m_model, *this) {
    setWindowTitle(ToQt(LoadString(IDS_PROGRAM_TITLE)));
    setObjectName(QStringLiteral("MainFrame"));
}

CMainFrame::~CMainFrame() {
    // Does nothing when closeEvent has already shut down or Create() never ran.
    Shutdown();
    // The pages refer to the model: they go first.
    delete m_tabView;
    m_tabView = nullptr;
    m_model->SetWindow(0);
}

// Looks up with find, so an unknown id gives nullptr and adds no entry to the map.
QAction* CMainFrame::Action(WPARAM id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QString CMainFrame::StatusText() const { return m_statusPane != nullptr ? m_statusPane->StatusText() : QString(); }

// The action is stored under its id, so Create() and OnCommand can reach its check mark and
// enabled state later.
QAction* CMainFrame::AddAction(QMenu* menu, WPARAM id, const QString& text) {
    auto* action = menu->addAction(text);
    m_actions[id] = action;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
}

void CMainFrame::CreateMenu() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    AddAction(file, ID_FILE_SAVE_AS, QStringLiteral("Save &As..."));
    file->addSeparator();
    QAction* exit = AddAction(file, ID_APP_EXIT, QStringLiteral("E&xit\tAlt F4"));
    exit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    exit->setShortcutVisibleInContextMenu(false);
    exit->setStatusTip(PromptOf(IDS_APP_EXIT_PROMPT));

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    AddAction(view, ID_VIEW_ADVANCED_MODE, QStringLiteral("&Advanced Mode"));
    AddAction(view, ID_VIEW_STATUS_BAR, QStringLiteral("&Status Bar"));
    AddAction(view, ID_VIEW_TRACE, QStringLiteral("&Trace"));
    AddAction(view, ID_VIEW_VERBOSE_LOGGING, QStringLiteral("&Verbose Logging"));
    for (WPARAM id : {ID_VIEW_ADVANCED_MODE, ID_VIEW_STATUS_BAR, ID_VIEW_TRACE, ID_VIEW_VERBOSE_LOGGING})
        m_actions[id]->setCheckable(true);
    view->addSeparator();
    AddAction(view, ID_VIEW_SERVICE_HISTORY, QStringLiteral("Service &History..."));
    AddAction(view, ID_VIEW_OPTIONS, QStringLiteral("&Options..."));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddAction(help, ID_HELP_CONTENTS, QStringLiteral("J3 Utility &Help\tF1"));
    AddAction(help, ID_HELP_RELEASE_NOTES, QStringLiteral("J3 Firmware &Release Notes"));
    help->addSeparator();
    AddAction(help, ID_APP_ABOUT, QStringLiteral("&About J3 Utility"))->setStatusTip(PromptOf(IDS_APP_ABOUT_PROMPT));

    // F1 asks the page that has the focus for its topic; the menu item opens the contents.
    auto* f1 = new QAction(this);
    f1->setShortcut(QKeySequence(Qt::Key_F1));
    f1->setShortcutContext(Qt::WindowShortcut);
    addAction(f1);
    connect(f1, &QAction::triggered, this, [this] { ShowHelpForFocus(); });
}

void CMainFrame::Create(const std::string& portOverride) {
    if (m_created) return;
    CModel& model = *m_model;
    // Status bar with its one pane; menu prompts replace the pane while an item is highlighted.
    m_statusPane = new CStatusPane;
    m_statusPane->setObjectName(QStringLiteral("StatusPane"));
    m_statusPane->SetStatusText(ToQt(LoadString(IDS_READY)));
    statusBar()->addWidget(m_statusPane, 1);
    statusBar()->setSizeGripEnabled(true);
    CreateMenu();

    model.SetWindow(GetHwnd());
    model.LoadSettings();
    model.WriteSettingsAtOnce();
    m_history = std::make_unique<CServiceHistoryFile>(
        ServiceHistoryPath(model.HistoryFile.Get()), "j3util",
        [this](const std::string& text) { SendTextMessage(GetHwnd(), WM_STATUS_LINE, text); });
    AttachServiceHistory(model, m_history.get());
    // After a contact the unit's newest record is looked up on a worker, never on this thread.
    m_contactRecorder = std::make_unique<CContactRecorder>(
        model, [path = m_history->Path()](const CServiceRecord& unit) { return LastServiceRevisions(path, unit); });
    m_contactRecorder->Attach();

    m_actions[ID_VIEW_ADVANCED_MODE]->setChecked(model.AdvancedMode.Get() != 0);
    m_actions[ID_VIEW_TRACE]->setChecked(model.Trace.Get() != 0);
    m_actions[ID_VIEW_VERBOSE_LOGGING]->setChecked(model.VerboseLogging.Get() != 0);
    m_actions[ID_VIEW_STATUS_BAR]->setChecked(true);
    m_actions[ID_FILE_SAVE_AS]->setEnabled(false);

    m_tabView = new CTabView(model, GetHwnd(), this, m_pageServices);
    setCentralWidget(m_tabView);
    if (!portOverride.empty()) model.UsePortForThisRun(portOverride);
    m_tabView->SelectStartPage();

    model.Initialized.Set(1);

    // Each subscription delivers its value at once: the title and the status line are set here.
    // The first contact is started below, so the Port setting is followed only from then on.
    m_router.Attach(GetHwnd(), false);
    m_subscribed = true;
    m_created = true;

    model.m_pContactMachine->Connect();
    m_router.SetFollowPort(true);
}

void CMainFrame::Shutdown() {
    if (!m_created || m_shutDown) return;
    m_shutDown = true;
    CModel& model = *m_model;
    m_releaseNotes.Close();
    if (m_subscribed) {
        m_router.Detach();
        m_subscribed = false;
    }
    model.ActivePage.Set(m_tabView->PageIndexToStore());
    // The page shown ends what it runs (a capture is cut short) while the port is open and the
    // history still there: the job's record has the unit it ran on.
    m_tabView->HidePages();
    model.ClosePort();
    AttachServiceHistory(model, nullptr);
    model.SaveSettings();
    SavePlacement();
    model.m_appInfo.Flush();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    Shutdown();
    event->accept();
    // Ends the event loop even when other top-level windows are still open.
    QCoreApplication::quit();
}

void CMainFrame::OnCommand(WPARAM id) {
    CModel& model = *m_model;
    switch (id) {
        case ID_FILE_SAVE_AS:
            if (CPage* page = m_tabView->Page(CTabView::CAPTURE_IMAGE_PAGE))
                SendMessage(page->GetHwnd(), WM_COMMAND, ID_FILE_SAVE_AS, 0);
            break;
        case ID_APP_EXIT:
            close();
            break;
        case ID_VIEW_ADVANCED_MODE:
            Invert(model.AdvancedMode);
            m_actions[id]->setChecked(model.AdvancedMode.Get() != 0);
            break;
        case ID_VIEW_TRACE:
            Invert(model.Trace);
            m_actions[id]->setChecked(model.Trace.Get() != 0);
            break;
        case ID_VIEW_VERBOSE_LOGGING:
            Invert(model.VerboseLogging);
            m_actions[id]->setChecked(model.VerboseLogging.Get() != 0);
            break;
        case ID_VIEW_STATUS_BAR: {
            const bool show = statusBar()->isHidden();
            statusBar()->setVisible(show);
            m_actions[id]->setChecked(show);
        } break;
        case ID_VIEW_OPTIONS: {
            COptionsDlg options(model, this, m_pageServices.fileDialogs);
            options.exec();
            break;
        }
        case ID_HELP_CONTENTS:
            ShowHelp(this);
            break;
        case ID_HELP_RELEASE_NOTES:
            m_releaseNotes.Open(this, model.FirmwareFolder.Get());
            break;
        case ID_VIEW_SERVICE_HISTORY:
            OpenServiceHistory();
            break;
        case ID_APP_ABOUT: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        default:
            break;
    }
}

void CMainFrame::OpenServiceHistory() {
    // One window, brought forward when asked for again; it reads the file afresh each time.
    auto* dialog = findChild<CServiceHistoryDlg*>(QString(), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr) {
        dialog = new CServiceHistoryDlg(ServiceHistoryPath(m_model->HistoryFile.Get()), this);
    } else {
        dialog->Reload();
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void CMainFrame::ShowHelpForFocus() {
    CPage* page = m_tabView != nullptr ? m_tabView->CurrentPage() : nullptr;
    QWidget* focus = QApplication::focusWidget();
    // The page counts as asking when the focus is on it, inside it or nowhere. With the focus
    // elsewhere, such as on the tab bar, or with no topic for the page, the contents open.
    const bool inPage = page != nullptr && (focus == nullptr || focus == page || page->isAncestorOf(focus));
    if (inPage && !page->HelpTopic().empty())
        ShowHelp(page, page->HelpTopic());
    else
        ShowHelp(this);
}

void CMainFrame::ShowStatusLine(const std::string& text) {
    if (m_statusPane != nullptr) m_statusPane->SetStatusText(ToQt(text));
    if (m_tabView != nullptr && m_tabView->CurrentPageIndex() == CTabView::FIRMWARE_PAGE)
        SendTextMessage(GetHwnd(), WM_PAGE_LOG, text);
}

// The message is dropped when there is no current page.
void CMainFrame::SendToPageShown(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (CPage* page = m_tabView != nullptr ? m_tabView->CurrentPage() : nullptr)
        SendMessage(page->GetHwnd(), msg, wParam, lParam);
}

void CMainFrame::UpdateTitle() { setWindowTitle(ToQt(FormatFrameTitle(GetProgramTitle(), *m_model))); }

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (m_router.OnMessage(msg, wParam, lParam)) return 0;
    switch (msg) {
        case WM_PAGE_LOG:
            SendToPageShown(msg, wParam, lParam);
            return 0;
        case WM_COMMAND:
            // Commands sent as window messages take the same path as menu clicks.
            OnCommand(wParam);
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::ForwardToPage(UINT msg, WPARAM wParam, LPARAM lParam) { SendToPageShown(msg, wParam, lParam); }

void CMainFrame::OnMachineFinished(DWORD, const std::string& readyText) {
    if (!readyText.empty() && m_statusPane != nullptr) m_statusPane->SetStatusText(ToQt(readyText));
}

void CMainFrame::OnTitleChanged() { UpdateTitle(); }

void CMainFrame::OnCapturedImageChanged(bool imageHeld) {
    if (QAction* saveAs = Action(ID_FILE_SAVE_AS)) saveAs->setEnabled(imageHeld);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Runs once, on the first show made by the program; later shows and those caused by the window
    // system keep the user's placement.
    if (!m_firstShown && !event->spontaneous()) {
        m_firstShown = true;
        FirstShowing();
    }
}

namespace {

WindowRect ToWindowRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect ToQRect(const WindowRect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

// The rectangle on the work area of the monitor under its centre (the primary one when none is).
QRect FitOnScreen(const QRect& normal) {
    const QScreen* monitor = QGuiApplication::screenAt(normal.center());
    if (monitor == nullptr) monitor = QGuiApplication::primaryScreen();
    if (monitor == nullptr) return normal;
    return ToQRect(FitOntoWorkArea(ToWindowRect(normal), ToWindowRect(monitor->availableGeometry())));
}

}  // namespace

void CMainFrame::FirstShowing() {
    // The window's natural size stands for the client area the pages ask for. It is the default
    // size, no longer the minimum: the pages scroll in a smaller window, which a screen at a
    // large scale needs (at 200 % the default is taller than a 1920 x 1080 screen).
    const QSize natural = sizeHint().expandedTo(minimumSizeHint());
    m_defaultSize = QSize((natural.width() * 105 + 50) / 100, (natural.height() * 109 + 50) / 100);
    if (RestorePlacement()) return;
    const QScreen* monitor = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    QRect normal(QPoint(0, 0), m_defaultSize);
    if (monitor != nullptr) normal.moveCenter(monitor->availableGeometry().center());
    setGeometry(FitOnScreen(normal));
}

bool CMainFrame::RestorePlacement() {
    WindowPlacement placement;
    if (!ReadWindowPlacement(m_model->m_appInfo, placement)) return false;
    QRect normal(QPoint(placement.left, placement.top), QPoint(placement.right - 1, placement.bottom - 1));
    normal.setSize(normal.size().expandedTo(minimumSizeHint()));
    // A rectangle left on a monitor that is gone, or partly off this one, or larger than it,
    // comes back whole onto it.
    setGeometry(FitOnScreen(normal));
    const bool maximized = placement.showCmd == WindowPlacement::SHOW_MAXIMIZED ||
                           (placement.showCmd == WindowPlacement::SHOW_MINIMIZED &&
                            (placement.flags & WindowPlacement::RESTORE_TO_MAXIMIZED) != 0);
    if (maximized) setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

void CMainFrame::SavePlacement() {
    WindowPlacement placement;
    // geometry() of a maximized or minimized window is not the size to return to, so
    // normalGeometry() is used then.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    placement.left = normal.left();
    placement.top = normal.top();
    // Left plus width, because QRect::right() is one less; RestorePlacement takes the one off
    // again.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    // Tested first, because a minimized window can carry the maximized state as well, and that is
    // kept in flags. A normal window leaves showCmd at its default.
    if (isMinimized()) {
        placement.showCmd = WindowPlacement::SHOW_MINIMIZED;
        if (windowState() & Qt::WindowMaximized) placement.flags = WindowPlacement::RESTORE_TO_MAXIMIZED;
    } else if (isMaximized()) {
        placement.showCmd = WindowPlacement::SHOW_MAXIMIZED;
    }
    WriteWindowPlacement(m_model->m_appInfo, placement);
}
