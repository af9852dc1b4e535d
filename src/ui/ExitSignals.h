#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "frontend/ExitRequest.h"

class QSocketNotifier;
class QTimer;
class QWidget;

// SIGTERM, SIGHUP and SIGINT (logout, shutdown, a closed terminal, Ctrl+C) end the program as
// File > Exit does, so its shutdown runs and the settings and window placement are saved.
//
// The handler only writes the signal's number to a pipe (all a signal handler may safely do);
// the GUI thread reads it through a QSocketNotifier. A signal is the user's Yes to the question a
// running load, restore or save asks before it is cut short: the job is cancelled (and its open
// question closed) through the exit request (frontend/ExitRequest.h), and the window waits for
// its end. Then each modal window left (a box told at the job's end, a dialog) is closed as the
// user would close it, and the window closes once none is left.
class CExitSignals final : public QObject {
    Q_OBJECT

public:
    // close: what File > Exit does.
    explicit CExitSignals(std::function<void()> close, QObject* parent = nullptr);
    ~CExitSignals() override;
    CExitSignals(const CExitSignals&) = delete;
    CExitSignals& operator=(const CExitSignals&) = delete;

    // False when the pipe or a handler could not be set up: signals then end the program at
    // once, as they did before.
    bool IsInstalled() const { return m_installed; }

    // What a received signal sets off; public so tests can drive it without a signal.
    void OnExitRequest(int signalNumber);

private:
    void OnPipeReadable();
    // Once a signal came, at once and then every poll until the window is closed.
    void CloseWhenDone();

    std::function<void()> m_close;
    CExitRequest m_request;
    CExitRequestScope m_installedRequest{m_request};  // the program's while the object lives
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_poll;
    QPointer<QWidget> m_closedModal;  // closed once; a dialog that stays ends by itself
    bool m_installed = false;
    bool m_closing = false;
};
