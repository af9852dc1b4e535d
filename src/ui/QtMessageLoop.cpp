#include "ui/QtMessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const QEvent::Type kPostedMessage = static_cast<QEvent::Type>(QEvent::registerEventType());

class CPostedMessageEvent final : public QEvent {
public:
    CPostedMessageEvent(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
        : QEvent(kPostedMessage), m_hWnd(hWnd), m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}
    HWND m_hWnd;
    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
};

}  // namespace

CQtMessageLoop::CQtMessageLoop() { m_clock.start(); }

CQtMessageLoop::~CQtMessageLoop() {
    for (const auto& [qtId, key] : m_byQtId) killTimer(qtId);
}

void CQtMessageLoop::Post(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // postEvent is thread-safe and takes ownership of the event.
    QCoreApplication::postEvent(this, new CPostedMessageEvent(hWnd, msg, wParam, lParam));
}

void CQtMessageLoop::customEvent(QEvent* event) {
    if (event->type() != kPostedMessage) return;
    const auto* m = static_cast<CPostedMessageEvent*>(event);
    // Window handles are never reused, so a message to a window that has gone is dropped here.
    DispatchToWindow(m->m_hWnd, m->m_msg, m->m_wParam, m->m_lParam);
}

void CQtMessageLoop::SetTimer(HWND hWnd, UINT_PTR id, UINT elapseMs) {
    KillTimer(hWnd, id);
    const int qtId = startTimer(std::chrono::milliseconds(std::max<UINT>(elapseMs, 1)), Qt::PreciseTimer);
    if (qtId == 0) return;
    m_timers[{hWnd, id}] = qtId;
    m_byQtId[qtId] = {hWnd, id};
}

bool CQtMessageLoop::KillTimer(HWND hWnd, UINT_PTR id) {
    auto it = m_timers.find({hWnd, id});
    if (it == m_timers.end()) return false;
    killTimer(it->second);
    m_byQtId.erase(it->second);
    m_timers.erase(it);
    return true;
}

void CQtMessageLoop::ForgetWindow(HWND hWnd) {
    for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->first.first == hWnd) {
            killTimer(it->second);
            m_byQtId.erase(it->second);
            it = m_timers.erase(it);
        } else {
            ++it;
        }
    }
}

bool CQtMessageLoop::HasTimer(HWND hWnd, UINT_PTR id) const { return m_timers.count({hWnd, id}) != 0; }

void CQtMessageLoop::timerEvent(QTimerEvent* event) {
    auto it = m_byQtId.find(event->timerId());
    if (it == m_byQtId.end()) return;
    const TimerKey key = it->second;  // the handler may kill or replace this very timer
    DispatchToWindow(key.first, WM_TIMER, key.second, 0);
}

DWORD CQtMessageLoop::GetTickCount() { return static_cast<DWORD>(m_clock.elapsed()) + 1000; }

void CQtMessageLoop::Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool CQtMessageLoop::RunUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const bool limited = timeoutMs != 0xFFFFFFFF;
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the wait below at the deadline even when nothing else happens; armed again for
    // what is left each time round, since a timer may fire a little early.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QEventLoop loop;
    while (!done()) {
        if (limited) {
            const qint64 left = static_cast<qint64>(timeoutMs) - elapsed.elapsed();
            if (left <= 0) return done();
            deadline.start(std::chrono::milliseconds(left));
        }
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
