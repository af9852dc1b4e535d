#include "ui/ExitSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cerrno>
#include <csignal>

namespace {

constexpr std::array<int, 3> kExitSignals = {SIGTERM, SIGHUP, SIGINT};
// How often the window checks whether the jobs and modal windows it waits for have gone.
constexpr int kPollMs = 100;

// Written from the handler, so plain ints: 0 read end, 1 write end.
int g_pipe[2] = {-1, -1};

extern "C" void OnExitSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request; the byte may go.
    [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

CExitSignals::CExitSignals(std::function<void()> close, QObject* parent)
    : QObject(parent), m_close(std::move(close)), m_poll(new QTimer(this)) {
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, [this] { CloseWhenDone(); });
    if (g_pipe[0] >= 0 || pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { OnPipeReadable(); });
    struct sigaction action {};
    action.sa_handler = OnExitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (int signalNumber : kExitSignals) m_installed = sigaction(signalNumber, &action, nullptr) == 0 && m_installed;
}

CExitSignals::~CExitSignals() {
    if (g_pipe[0] < 0) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kExitSignals) sigaction(signalNumber, &action, nullptr);
    m_notifier.reset();
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void CExitSignals::OnPipeReadable() {
    unsigned char byte = 0;
    while (read(g_pipe[0], &byte, 1) == 1) OnExitRequest(byte);
}

void CExitSignals::OnExitRequest(int signalNumber) {
    // The running jobs take the signal as the Yes to their cancel question; each ends in its
    // own time, leaving the unit as a cancel leaves it.
    m_request.Request(signalNumber);
    // A further signal closes again what stayed after the first.
    m_closedModal = nullptr;
    m_poll->start();
    CloseWhenDone();
}

void CExitSignals::CloseWhenDone() {
    if (m_closing || m_request.HasJobs()) return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // As the user closes it: a question is answered No or Cancel, a dialog cancelled.
        if (modal != m_closedModal) {
            m_closedModal = modal;
            modal->close();
        }
        return;
    }
    m_poll->stop();
    m_closing = true;
    m_close();
}
