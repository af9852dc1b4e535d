#pragma once
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;
class QWidget;

// SIGTERM, SIGHUP and SIGINT (logout, shutdown, a closed terminal, Ctrl+C) end the program as
// File > Exit does, so its shutdown runs and the settings and window placement are saved.
//
// The handler only writes the signal's number to a pipe (all a signal handler may safely do);
// the GUI thread reads it through a QSocketNotifier. A modal dialog open at that moment is
// closed first, as the user would close it: a loader or restore dialog then asks whether to
// interrupt its run, or stays until the run has ended. The window closes once no modal dialog
// is left. A further signal closes the next modal window (the question, for instance).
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
    void OnExitRequest();

private:
    void OnPipeReadable();
    void CloseWhenNoModalLeft();

    std::function<void()> m_close;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer* m_waitForModal;
    bool m_installed = false;
    bool m_closing = false;
};
