#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <map>
#include <utility>

#include "platform/MessageLoop.h"

// The desktop's message loop: posted messages are Qt events queued on this object, window
// timers are Qt timers of this object, so both run in QApplication::exec, in every nested
// QDialog::exec and in RunUntil. Post may be called from any thread; everything else belongs
// to the GUI thread that created the loop.
class CQtMessageLoop final : public QObject, public IMessageLoop {
public:
    CQtMessageLoop();
    ~CQtMessageLoop() override;

    void Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Periodic until killed; an id set again for the same window replaces its timer.
    void SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) override;
    bool KillTimer(HWND hWnd, UINT_PTR id) override;
    void ForgetWindow(HWND hWnd) override;
    DWORD GetTickCount() override;
    // Blocks the GUI thread without running messages, as the machines' short settling
    // pauses expect.
    void Sleep(DWORD ms) override;
    // A nested loop on the GUI thread: runs Qt events (and so messages and timers) until
    // done() holds or timeoutMs pass.
    bool RunUntil(const std::function<bool()>& done, DWORD timeoutMs = 0xFFFFFFFF) override;

    bool HasTimer(HWND hWnd, UINT_PTR id) const;

protected:
    void customEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    using TimerKey = std::pair<HWND, UINT_PTR>;
    std::map<TimerKey, int> m_timers;  // window timer -> Qt timer id
    std::map<int, TimerKey> m_byQtId;
    QElapsedTimer m_clock;
};
