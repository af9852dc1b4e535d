#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "machines/MachineFactories.h"
#include "model/Model.h"
#include "platform/LastError.h"
#include "platform/SettingsBackend.h"
#include "platform/ThreadLoop.h"
#include "serial/PortDiscovery.h"
#include "serial/SerialPort.h"
#include "support/ModelFixture.h"
#include "support/RecordingWindow.h"
#include "support/ScriptedLink.h"
#include "text/Messages.h"

namespace fs = std::filesystem;

namespace {

#ifdef J3SIM_PATH
// A running simulated unit, found the way the Port page finds it and talked to through the port.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/j3-simport-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime = pattern;
        m_sim = fork();
        ASSERT_GE(m_sim, 0);
        if (m_sim == 0) {
            // Set in the child alone, so the test process keeps its own environment.
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            execl(J3SIM_PATH, "j3sim", static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit skips the exit handlers and buffers copied from
            // the test process.
            _exit(127);
        }
    }
    void TearDown() override {
        StopSimulator();
        fs::remove_all(runtime);
    }
    void StopSimulator() {
        // Makes a second stop harmless, as the test and TearDown both call this. It also keeps
        // kill from getting 0 or -1, which would signal whole groups of processes.
        if (m_sim <= 0) return;
        kill(m_sim, SIGTERM);
        waitpid(m_sim, nullptr, 0);
        m_sim = -1;
    }
    std::vector<SerialPortInfo> SimulatorPorts() {
        // The sysfs path names a directory that nobody creates, so the machine's own ports stay
        // out of the list.
        return EnumerateSerialPortsDetailed((runtime / "no-sysfs").string(), (runtime / "j3sim").string());
    }

    // The ports listed once the simulator has advertised its own (empty after 20 s without).
    std::vector<SerialPortInfo> WaitForAdvert() {
        std::vector<SerialPortInfo> ports;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((ports = SimulatorPorts()).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ports;
    }

    fs::path runtime;
    pid_t m_sim = -1;
};

TEST_F(SimulatorTest, AdvertisedPortIsListedOpensAndAnswersUntilTheUnitGoesAway) {
    const std::vector<SerialPortInfo> ports = WaitForAdvert();
    ASSERT_EQ(ports.size(), 1u) << "the simulator did not advertise its port";
    EXPECT_EQ(ports[0].name.rfind("/dev/pts/", 0), 0u) << ports[0].name;

    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CScriptedMessageBox boxes;
    CRecordingWindow frame;
    CSerialPort port;
    port.SetNotify(PostSerialEventsTo(frame.GetHwnd()));
    std::string answer;
    frame.onMessage = [&](UINT msg, WPARAM, LPARAM) {
        if (msg != WM_SERIAL_EVENT) return;
        std::uint8_t chunk[64];
        DWORD n = 0;
        if (port.Read(chunk, n)) answer.append(reinterpret_cast<char*>(chunk), n);
    };
    ASSERT_TRUE(port.Open(ports[0].name)) << GetLastError();
    ASSERT_TRUE(port.WriteText("=;"));
    // The unit may chatter on its text terminal too; its identity is somewhere in what comes.
    EXPECT_TRUE(loop.RunUntil([&] { return answer.find("J3") != std::string::npos; }, 20000)) << answer;

    StopSimulator();
    EXPECT_TRUE(SimulatorPorts().empty()) << "a dead simulator's port is still offered";
    EXPECT_FALSE(port.WriteText("=;"));
    EXPECT_TRUE(boxes.shown.empty()) << "the port's owner tells the loss, not the port";
    EXPECT_FALSE(port.IsOpen());
}
// The whole chain on a real pseudo-terminal: j3sim is killed while nothing runs, and within a
// second the model has closed the port, forgotten the unit and said so on the status line.
TEST_F(SimulatorTest, KilledSimulatorIsNoticedWithinASecondWhileNothingRuns) {
    const std::vector<SerialPortInfo> ports = WaitForAdvert();
    ASSERT_EQ(ports.size(), 1u) << "the simulator did not advertise its port";

    CThreadLoop loop;
    CMessageLoopScope scope(loop);
    CScriptedMessageBox boxes;
    CMemorySettingsBackend settings;
    CModel model(settings, J3MachineFactory());
    CTestFrame frame(model);
    model.Port.Set(ports[0].name);
    model.m_pContactMachine->Connect();
    ASSERT_TRUE(loop.RunUntil([&] { return model.m_pContactMachine->IsFinished() != FALSE; }, 30000));
    ASSERT_EQ(model.FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);

    kill(m_sim, SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.RunUntil([&] { return model.PortOpen.Get() == 0; }, 5000)) << "the lost port went unnoticed";
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, std::chrono::seconds(1));
    waitpid(m_sim, nullptr, 0);
    m_sim = -1;
    EXPECT_EQ(model.FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    ASSERT_FALSE(frame.shown.empty());
    EXPECT_EQ(frame.shown.back(), "The unit or its cable was lost on " + ports[0].name);
    EXPECT_TRUE(boxes.shown.empty());
    // Killed, it could not take its advert away: the list drops the port all the same, and the
    // stale advert goes.
    EXPECT_TRUE(SimulatorPorts().empty());
    EXPECT_TRUE(fs::is_empty(runtime / "j3sim"));
}
#endif

}  // namespace
