#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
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
#include "ui/ConfigRestoreDlg.h"
#include "ui/ConfigurationPage.h"
#include "ui/ExitSignals.h"
#include "ui/FirmwarePage.h"
#include "ui/ImagePage.h"
#include "ui/LoaderDlg.h"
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
        dialogSeen = false;
        questionText.clear();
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

    // At `position` of the job's progress the signal comes; with questionOpen once the Cancel
    // button of the job's dialog has brought up its question (recorded, then the signal).
    template <class Dialog>
    void SignalAt(DWORD position, int signalNumber, bool questionOpen) {
        OnProgress(position, [this, signalNumber, questionOpen] {
            auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
            dialogSeen = dialog != nullptr;
            if (!questionOpen || dialog == nullptr) return (void)raise(signalNumber);
            QTimer::singleShot(0, [this, signalNumber] {
                question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (question) questionText = FromQt(question->text());
                raise(signalNumber);
            });
            dialog->CancelButton()->click();
        });
    }

    // The window was closed only after the job: the question (when it was open) and every other
    // window for anyone to answer had gone, and no task machine ran.
    void ExpectClosedAfterTheJob(bool questionOpen, const std::string& questionStart) {
        EXPECT_TRUE(dialogSeen) << "the signal came during the job";
        if (questionOpen) {
            EXPECT_EQ(questionText.rfind(questionStart, 0), 0u) << questionText;
            EXPECT_TRUE(question.isNull()) << "the question closed";
        }
        EXPECT_FALSE(atExit.modalOpen) << "a window was left for someone to answer";
        EXPECT_FALSE(atExit.taskRunning) << "the job's machine still ran";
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
    bool dialogSeen = false;
    QPointer<QMessageBox> question;
    std::string questionText;
};

std::string Text(const QJsonObject& record, const char* key) { return record.value(key).toString().toStdString(); }

// A signal during a firmware load is the Yes to its cancel question: the question that the
// Cancel button opened closes, the load is cancelled, and the window is closed only once the
// load has ended and been recorded. Before, the signal answered No (or opened the question
// itself), the load went on to its end and the program lived until someone answered.
TEST_F(ExitDuringJobTest, SignalDuringALoadCancelsItAsAYesClosesTheQuestionThenTheWindow) {
    for (const bool questionOpen : {true, false}) {
        SCOPED_TRACE(questionOpen ? "question open" : "no question");
        CFirmwarePage& page = Start<CFirmwarePage>(CTabView::FIRMWARE_PAGE);
        SignalAt<CMcuLoaderDlg>(0x800, SIGTERM, questionOpen);
        RunUntilClosed([&] { page.SendNewButton()->click(); });
        ExpectClosedAfterTheJob(questionOpen, "Do you want to cancel the MCU firmware load?");
        ASSERT_EQ(atExit.records.size(), 1u) << "the load was recorded before the window closed";
        EXPECT_EQ(Text(atExit.records[0], "job"), "load");
        EXPECT_EQ(Text(atExit.records[0], "part"), "MCU");
        EXPECT_EQ(Text(atExit.records[0], "end"), "cancelled");
        EXPECT_EQ(Text(atExit.records[0], "text"), "cancelled by SIGTERM");
        EXPECT_NE(Model().McuRevision.Get(), 136u) << "the load did not go on to its end";
        EndRun();
    }
}

// The same for a configuration restore: cancelled as a Yes to its interrupt question, with no
// box after the cancel, and the window closed once the restore machine has ended.
TEST_F(ExitDuringJobTest, SignalDuringARestoreCancelsItAsAYesClosesTheQuestionThenTheWindow) {
    for (const bool questionOpen : {true, false}) {
        SCOPED_TRACE(questionOpen ? "question open" : "no question");
        CConfigurationPage& page = Start<CConfigurationPage>(CTabView::CONFIGURATION_PAGE);
        const std::string path = home / "unit.J3Config";
        files.Choose(path);
        page.SaveConfiguration();
        ASSERT_EQ(Records().size(), 1u);
        ASSERT_EQ(Text(Records()[0], "end"), "success") << "the file to restore was saved";

        files.Choose(path);
        SignalAt<CConfigRestoreDlg>(3 * 128, SIGHUP, questionOpen);
        RunUntilClosed([&] { page.RestoreButton()->click(); });
        ExpectClosedAfterTheJob(questionOpen, "Are you sure you wish to interrupt configuration restore?");
        ASSERT_EQ(atExit.records.size(), 2u) << "the restore was recorded before the window closed";
        EXPECT_EQ(Text(atExit.records[1], "job"), "config restore");
        EXPECT_EQ(Text(atExit.records[1], "file"), path);
        // Cut short in the middle of the writing, as a Yes there would cut it.
        EXPECT_EQ(Text(atExit.records[1], "end"), "partly written");
        EXPECT_EQ(Text(atExit.records[1], "text").rfind("cancelled by SIGHUP; ", 0), 0u)
            << Text(atExit.records[1], "text");
        EndRun();
    }
}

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
    EXPECT_EQ(Text(records[0], "text"), "cancelled by SIGHUP");
    EXPECT_EQ(Text(records[0], "port"), "sim0");
    EXPECT_FALSE(Text(records[0], "device").empty()) << "the unit it ran on";
}

}  // namespace
