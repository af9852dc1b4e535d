#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "FrameFixture.h"
#include "app/ServiceHistoryFile.h"
#include "support/FirmwareFolderFixture.h"
#include "support/ScriptedFileDialogs.h"
#include "support/TempFolder.h"
#include "ui/ExitSignals.h"
#include "ui/ImagePage.h"
#include "ui/QtMessageBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"

namespace {

constexpr UINT kAct = WM_APP + 901;

// Acts once the progress of a run that starts later (from below the position) has reached a
// position, from a posted message as a click arrives, so a modal loop it opens runs inside the
// program's own loops.
class CProgressTrigger final : public CWindow {
public:
    CProgressTrigger(CModel& model, DWORD position, std::function<void()> action)
        : m_model(model), m_position(position), m_action(std::move(action)) {
        m_model.ProgressPosition.Subscribe(GetHwnd());
    }
    ~CProgressTrigger() override { m_model.ProgressPosition.Unsubscribe(GetHwnd()); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        const bool progress = msg == m_model.ProgressPosition.m_message;
        if (progress) m_armed = m_armed || m_model.ProgressPosition.Get() < m_position;
        if (progress && m_armed && m_action && m_model.ProgressPosition.Get() >= m_position) {
            m_pending = std::move(m_action);
            m_action = nullptr;
            PostMessage(GetHwnd(), kAct, 0, 0);
        } else if (msg == kAct && m_pending) {
            auto action = std::move(m_pending);
            m_pending = nullptr;
            action();
        }
        return 0;
    }

private:
    CModel& m_model;
    DWORD m_position;
    bool m_armed = false;
    std::function<void()> m_action, m_pending;
};

// j3util's window as the program runs it: the Qt loop in real time, Qt's message boxes and the
// exit signals installed; the simulated unit behind "sim0", the service history in a file.
class ExitDuringJobTest : public ::testing::Test {
protected:
    ExitDuringJobTest() { SetMessageBoxHandler(&boxes); }
    ~ExitDuringJobTest() override {
        EndRun();
        SetMessageBoxHandler(nullptr);
    }

    // What stood when the signal handling asked the window to close.
    struct AtExit {
        bool asked = false;
        bool modalOpen = false;
        bool taskRunning = false;
        std::vector<QJsonObject> records;
    };

    // Starts on `page`: the Port page would tell the contact's outcome in a box.
    template <class P>
    P& Start(int page, SimDeviceOptions options = {}) {
        atExit = {};
        std::filesystem::remove(HistoryPath());
        unit.Build(options, SimRevisions{}, SimFaultPlan{});
        settings.Write("", "Port", std::string("sim0"));
        settings.Write("", "ActivePage", static_cast<DWORD>(page));
        settings.Write("", "HistoryFile", HistoryPath());
        settings.Write("", "FirmwareFolder", firmware.Path());
        settings.Write("", "ConfigurationFolder", home.Path());
        firmware.Mcu("j3m0136.hex", "01.36");
        frame = std::make_unique<CMainFrame>(settings);
        frame->SetPageServices({&ports, &files});
        unit.PlugInto(frame->Model());
        frame->Create();
        frame->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Model().m_pContactMachine->IsFinished() != FALSE; }, 20000));
        EXPECT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
        exitSignals = std::make_unique<CExitSignals>([this] {
            atExit.asked = true;
            atExit.modalOpen = QApplication::activeModalWidget() != nullptr;
            atExit.taskRunning = Model().m_pTaskMachine != nullptr && !Model().m_pTaskMachine->IsFinished();
            atExit.records = Records();
            frame->close();
        });
        EXPECT_TRUE(exitSignals->IsInstalled());
        EXPECT_EQ(frame->TabView()->CurrentPageIndex(), page);
        return *dynamic_cast<P*>(frame->TabView()->Page(page));
    }
    // The program's end: what refers to the model goes before it.
    void EndRun() {
        trigger.reset();
        frame.reset();
        exitSignals.reset();
    }
    void OnProgress(DWORD position, std::function<void()> action) {
        trigger = std::make_unique<CProgressTrigger>(Model(), position, std::move(action));
    }
    CModel& Model() { return frame->Model(); }
    std::string HistoryPath() const { return home / "history.jsonl"; }
    // The jobs' records, without those of the contacts.
    std::vector<QJsonObject> Records() const {
        std::vector<QJsonObject> jobs;
        for (const QJsonObject& record : ReadServiceHistory(HistoryPath()).records)
            if (record.value("job").toString() != QStringLiteral("contact")) jobs.push_back(record);
        return jobs;
    }

    // Starts `job` from the window's loop and waits for the window to be closed. A run that
    // would never end has its modal windows closed after a while, so the test ends with a failure.
    void RunUntilClosed(const std::function<void()>& job) {
        QTimer guard;
        guard.setInterval(200);
        int ticks = 0;
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (++ticks < 150) return;
            if (ticks == 150) ADD_FAILURE() << "the window was not closed by the signal";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        guard.start();
        QTimer::singleShot(0, frame.get(), job);
        EXPECT_TRUE(QTest::qWaitFor([&] { return atExit.asked; }, 60000));
        if (!atExit.asked) frame->close();
    }

    CQtMessageLoop loop;
    CMessageLoopScope scope{loop};
    CQtMessageBox boxes;
    CMemorySettingsBackend settings;
    CSimUnit unit;
    CTempFolder home;
    CFirmwareFolderFixture firmware;
    CScriptedFileDialogs files;
    CFrameFixture::COnePort ports;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<CExitSignals> exitSignals;
    std::unique_ptr<CProgressTrigger> trigger;
    AtExit atExit;
};

std::string Text(const QJsonObject& record, const char* key) { return record.value(key).toString().toStdString(); }

// A capture cut short by SIGHUP (a closed terminal, a logout) is in the history as cancelled.
// Before, the shutdown let go of the history before the page ended the capture.
TEST_F(ExitDuringJobTest, CaptureEndedBySighupIsRecordedAsCancelled) {
    SimDeviceOptions options;
    options.lineRate = true;  // the picture takes its 34 s, so the signal comes in the middle
    CImagePage& page = Start<CImagePage>(CTabView::CAPTURE_IMAGE_PAGE, options);
    OnProgress(2000, [] { raise(SIGHUP); });
    RunUntilClosed([&] { page.CaptureButton()->click(); });
    EXPECT_TRUE(atExit.records.empty()) << "the capture still ran when the window was closed";
    const std::vector<QJsonObject> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Text(records[0], "job"), "capture");
    EXPECT_EQ(Text(records[0], "end"), "cancelled");
    EXPECT_EQ(Text(records[0], "port"), "sim0");
    EXPECT_FALSE(Text(records[0], "device").empty()) << "the unit it ran on";
}

}  // namespace
