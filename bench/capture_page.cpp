// j3util's Capture Image page in its own event loop, in the main frame, against j3sim paced at
// the line rate at 38400 bit/s: the CPU the whole process spends from the click to the end of
// the capture (34 s of wire time), beside its goal. The page used to draw the whole picture
// again on every progress step (5.3 % of a core); it draws only the rows that arrived.
// Goal: below 2 % of one core. Exits non-zero when it is missed or the capture fails.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/SettingsBackend.h"
#include "ui/ImagePage.h"
#include "ui/MainFrame.h"
#include "ui/QtMessageLoop.h"
#include "ui/TabView.h"

extern char** environ;

namespace {

constexpr double kGoalPercent = 2.0;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// j3sim on a pseudo-terminal; its first line of output names the port.
class CSimProcess {
public:
    bool Start() {
        int out[2];
        if (pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char path[] = J3SIM_PATH, lineRate[] = "--line-rate";
        char* argv[] = {path, lineRate, nullptr};
        const int rc = posix_spawn(&m_pid, path, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_out = out[0];
        return rc == 0;
    }
    std::string Port(int timeoutMs) {
        std::string line;
        pollfd fd{m_out, POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&fd, 1, timeoutMs) > 0) {
            char buffer[256];
            const ssize_t got = read(m_out, buffer, sizeof buffer);
            if (got <= 0) break;
            line.append(buffer, static_cast<size_t>(got));
        }
        // "j3sim: J3 on /dev/pts/6 at 38400 bit/s"
        line = line.substr(0, line.find('\n'));
        const size_t on = line.find(" on "), at = line.find(" at ");
        return on == std::string::npos || at == std::string::npos || at < on ? std::string()
                                                                             : line.substr(on + 4, at - on - 4);
    }
    ~CSimProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0) close(m_out);
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CSimProcess sim;
    const std::string port = sim.Start() ? sim.Port(10000) : std::string();
    if (port.empty()) {
        std::fprintf(stderr, "capture page: j3sim did not start (%s)\n", J3SIM_PATH);
        return 1;
    }
    CQtMessageLoop loop;
    CMessageLoopScope scope(loop);
    CMemorySettingsBackend settings;
    CMainFrame frame(settings);
    frame.resize(1000, 760);
    frame.Create(port);
    frame.show();
    CModel& model = frame.Model();
    if (!loop.RunUntil([&] { return model.m_pContactMachine->IsFinished() != FALSE; }, 30000) ||
        model.FirmwareStatus.Get() != CModelBase::FIRMWARE_RUNNING) {
        std::fprintf(stderr, "capture page: no contact with j3sim on %s\n", port.c_str());
        return 1;
    }
    frame.TabView()->SelectPage(CTabView::CAPTURE_IMAGE_PAGE);
    auto* page = static_cast<CImagePage*>(frame.TabView()->Page(CTabView::CAPTURE_IMAGE_PAGE));
    loop.RunUntil([] { return false; }, 500);  // the page settles before the measurement

    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    page->CaptureButton()->click();
    const bool ended = loop.RunUntil([&] { return page->CaptureButton()->isEnabled(); }, 120000);
    const double cpu = ProcessCpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const bool complete = ended && model.m_capturedImageBytes == 131638;
    if (!complete) {
        std::fprintf(stderr, "capture page: the capture did not complete (%u bytes)\n", model.m_capturedImageBytes);
        return 1;
    }
    const double share = 100 * cpu / wall;
    const bool ok = share < kGoalPercent;
    std::printf(
        "capture page: j3util CPU %.2f s in %.1f s of capture at 38400 bit/s, %.2f %% of one core "
        "(goal < %.0f %%) %s\n",
        cpu, wall, share, kGoalPercent, ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
