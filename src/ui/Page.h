#pragma once
#include <QString>
#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "model/Model.h"
#include "platform/Window.h"

// Base of every tab page: a widget that is also a window of the message layer, so the model's
// values, the frame's log lines and (while no machine runs) serial data and timers reach it.
//
// A page names the values it shows with WatchWhileShown() in its constructor. When the tab view
// shows the page they are subscribed in that order (each subscription delivers its change
// message at once, so the page is up to date by being shown), then OnPageShown() runs; when the
// page is hidden or destroyed OnPageHidden() runs and they are unsubscribed. IsSubscribed() is
// true only once every subscription has been made, so a page can tell the messages of its own
// subscribing from real changes.
//
// Messages arrive through OnMessage and are split into the hooks below; a page overrides only
// what it uses. Its window's parent is the main frame, so DisplayStatus and PopupError of a page
// reach the frame.
class CPage : public QWidget, public CWindow {
    Q_OBJECT

public:
    // title: the tab caption; helpTopic: the F1 topic ("Port.htm"), empty for none.
    CPage(CModel& model, QString title, std::string helpTopic, QWidget* parent = nullptr);
    ~CPage() override;

    const QString& Title() const { return m_title; }
    const std::string& HelpTopic() const { return m_helpTopic; }
    bool IsSubscribed() const { return m_subscribed; }
    bool IsPageShown() const { return m_shown; }

    // Called by the tab view as the page becomes the page shown, and stops being it.
    void PageShown();
    void PageHidden();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) final;

protected:
    void WatchWhileShown(std::initializer_list<CEventSource*> values);

    virtual void OnPageShown() {}
    virtual void OnPageHidden() {}
    // A watched value changed (its WM_APP+n number, wParam the element index of an array), or
    // any other message sent to the page.
    virtual LRESULT OnModelMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // A line for the page's log (WM_PAGE_LOG from the frame, text already loaded).
    virtual void OnLogLine(const std::string& line);
    // WM_SERIAL_EVENT passed on by the frame while no machine runs.
    virtual void OnSerialEvent(WPARAM eventMask, LPARAM lineErrors);
    // WM_TIMER: the page's own timers, and the frame's timers while no machine runs.
    virtual void OnTimer(UINT_PTR id);

    CModel& m_model;

private:
    void Unsubscribe();

    QString m_title;
    std::string m_helpTopic;
    std::vector<CEventSource*> m_watched;
    bool m_subscribed = false;
    bool m_shown = false;
};
