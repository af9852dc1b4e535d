#pragma once
#include <QMainWindow>
#include <QSize>
#include <map>
#include <memory>
#include <string>

#include "frontend/FrameRouter.h"
#include "model/Model.h"
#include "platform/Window.h"
#include "ui/FrameCommands.h"
#include "ui/ReleaseInfoDlg.h"
#include "ui/TabView.h"

class QAction;
class CContactRecorder;
class CServiceHistoryFile;
class QLabel;
class CStatusPane;
class CPage;

// The one top-level window: menu, status bar and the tab view. It owns the model and is its
// window: status lines, serial events and machine timers arrive here and are shown or routed.
//
// Construct, then Create() (settings, pages, start page, first contact); show() runs the
// first-showing rule (stored placement, or the default size centred; either fitted onto the screen); closing runs the
// shutdown (settings and placement saved) and ends the application's loop.
class CMainFrame final : public QMainWindow, public CWindow, private IFrameView {
    Q_OBJECT

public:
    explicit CMainFrame(ISettingsBackend& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // portOverride: a port given on the command line, used for this run as if chosen on the Port
    // page; the Port setting keeps what the user chose.
    void Create(const std::string& portOverride = {});
    // Before Create: what the pages are given (the Port page's list, the file dialogs, which the
    // Options dialog uses too); the system's own for what is not given.
    void SetPageServices(const CPageServices& services) { m_pageServices = services; }
    // The shutdown steps; run once, by closing or by the destructor.
    void Shutdown();

    CModel& Model() { return *m_model; }
    CTabView* TabView() const { return m_tabView; }
    CReleaseInfoDlg* ReleaseNotes() const { return m_releaseNotes.Current(); }
    QAction* Action(WPARAM id) const;
    QString StatusText() const;
    // The size of a first run's window (the pages' natural size); the window may be smaller.
    QSize DefaultSize() const { return m_defaultSize; }
    bool IsCreated() const { return m_created; }

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateMenu();
    QAction* AddAction(QMenu* menu, WPARAM id, const QString& text);
    void OnCommand(WPARAM id);
    void ToggleSetting(CPersistentValue<int>& value, WPARAM id);
    // The frame's part of the shared routing.
    void ShowStatusLine(const std::string& text) override;
    void ForwardToPage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnMachineFinished(DWORD result, const std::string& readyText) override;
    void OnTitleChanged() override;
    void OnCapturedImageChanged(bool imageHeld) override;
    void UpdateTitle();
    void SendToPageShown(UINT msg, WPARAM wParam, LPARAM lParam);
    void ShowHelpForFocus();
    void OpenServiceHistory();
    void FirstShowing();
    bool RestorePlacement();
    void SavePlacement();

    // Where the jobs done to units are recorded: declared first, so it outlives the model.
    std::unique_ptr<CServiceHistoryFile> m_history;
    std::unique_ptr<CContactRecorder> m_contactRecorder;  // ends before the history it appends to
    std::unique_ptr<CModel> m_model;
    CReleaseNotesWindow m_releaseNotes;
    CFrameRouter m_router;
    CTabView* m_tabView = nullptr;
    CPageServices m_pageServices;
    CStatusPane* m_statusPane = nullptr;
    std::map<WPARAM, QAction*> m_actions;
    QSize m_defaultSize;
    bool m_created = false;
    bool m_firstShown = false;
    bool m_shutDown = false;
    bool m_subscribed = false;
};
