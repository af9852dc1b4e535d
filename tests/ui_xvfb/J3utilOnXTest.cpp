#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "XDisplay.h"
#include "app/ServiceHistoryFile.h"
#include "support/ChildProcess.h"
#include "support/FirmwareFolderFixture.h"

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";

// Polls a condition of another process (the X server's view of j3util) until it holds.
bool Eventually(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// j3util started as a user starts it, on a real X server (Xvfb, xcb platform), against a j3sim
// on a pseudo-terminal, with a home folder of the test's own.
class J3utilOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        ASSERT_TRUE(home.isValid());
        // The server picks a free display and writes its number to our pipe.
        ASSERT_TRUE(xserver.Start({kXvfb, "-displayfd", "1", "-screen", "0", screen.c_str(), "-nolisten", "tcp"}));
        const std::string number = xserver.ReadLine(20000);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        display = ":" + number;
        ASSERT_TRUE(sim.Start({J3SIM_PATH}));
        const std::string line = sim.ReadLine(10000);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, std::regex("on (/dev/pts/[0-9]+) at"))) << line;
        port = m[1];
    }

    std::vector<std::string> Environment() const {
        const QDir h(home.path());
        return {"DISPLAY=" + display,
                "QT_QPA_PLATFORM=xcb",
                "HOME=" + home.path().toStdString(),
                "XDG_CONFIG_HOME=" + h.filePath(".config").toStdString(),
                "XDG_DATA_HOME=" + h.filePath(".local/share").toStdString(),
                "XDG_CACHE_HOME=" + h.filePath(".cache").toStdString(),
                "LSAN_OPTIONS=suppressions=" J3_SOURCE_DIR "/tests/ui_xvfb/lsan.supp"};
    }

    // A contact's outcome box, answered with Enter; false when none comes up.
    static bool DismissStatusBox(CXDisplay& x) {
        xcb_window_t box = 0;
        if (!Eventually([&] { return (box = x.FindWindow("J3 Status")) != 0; }, 10000)) return false;
        x.Focus(box);
        x.TypeKey(box, 0xff0d);  // Return
        return Eventually([&] { return x.FindWindow("J3 Status") == 0; }, 5000);
    }

    std::string screen = "1280x1024x24";
    QTemporaryDir home;
    CChildProcess xserver, sim, util;
    std::string display, port;
};

TEST_F(J3utilOnX, ShowsTheWindowMakesContactAndExitsFromTheFileMenu) {
    ASSERT_TRUE(util.Start({J3UTIL_PATH, "--port", port}, Environment()));
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());

    xcb_window_t window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000))
        << "no j3util window came up";
    const std::string contact = " on " + port + " at 38400 bit/s";
    ASSERT_TRUE(Eventually([&] { return x.Title(window).find(contact) != std::string::npos; }, 20000))
        << "title stayed \"" << x.Title(window) << "\"";

    // File > Exit with the keyboard: Alt+F opens the menu, x is the item's mnemonic.
    x.Focus(window);
    const size_t before = x.ViewableTopLevels().size();
    ASSERT_TRUE(Eventually(
        [&] {
            x.TypeKey(window, 'f', true);
            return Eventually([&] { return x.ViewableTopLevels().size() > before; }, 500);
        },
        10000))
        << "the File menu did not open";
    ASSERT_TRUE(x.TypeKey(window, 'x'));
    EXPECT_EQ(util.Wait(20000), 0) << util.Stderr();

    // The settings of the run are in the test's home, in the program's settings file.
    const QString file = QDir(home.path()).filePath(".config/Ulvanter/J3 Utility.conf");
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QSettings settings(file, QSettings::IniFormat);
    EXPECT_FALSE(settings.contains("Port")) << "--port is for this run only";
    for (const char* name :
         {"flags", "showCmd", "minPosX", "minPosY", "maxPosX", "maxPosY", "bottom", "left", "right", "top"})
        EXPECT_TRUE(settings.contains(QStringLiteral("Window/") + name)) << name;
}

// Ports that come and go on a real desktop: a second simulated unit starts, and its port is in
// the list without a click (chosen here with the keyboard alone, so the list never opened and
// never refreshed itself); then that unit is killed, and the title says the port went away.
// Before that, the first unit's serial number is typed as a barcode scanner types it.
TEST_F(J3utilOnX, PortPluggedInIsListedWithoutAClickAndAKilledUnitIsNoticed) {
    const std::string runtime = QDir(home.path()).filePath("run").toStdString();
    std::vector<std::string> env = Environment();
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(runtime)));
    QFile::setPermissions(QString::fromStdString(runtime), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto startSim = [&](CChildProcess& unit) {
        if (!unit.Start({J3SIM_PATH}, env)) return std::string();
        std::smatch m;
        const std::string line = unit.ReadLine(10000);
        return std::regex_search(line, m, std::regex("on (/dev/pts/[0-9]+) at")) ? std::string(m[1]) : std::string();
    };
    CChildProcess first, second;
    const std::string firstPort = startSim(first);
    ASSERT_FALSE(firstPort.empty());
    ASSERT_TRUE(util.Start({J3UTIL_PATH, "--port", firstPort}, env));
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());
    xcb_window_t window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000));
    ASSERT_TRUE(
        Eventually([&] { return x.Title(window).find(" on " + firstPort + " at ") != std::string::npos; }, 20000))
        << x.Title(window);
    ASSERT_TRUE(DismissStatusBox(x)) << "no J3 Status box after the contact";
    // The unit's serial number field has the focus: a barcode scanner's keys and Return give it.
    x.Focus(window);
    for (const xcb_keysym_t digit : {0x30, 0x31, 0x32, 0x33, 0x34}) x.TypeKey(window, digit);
    x.TypeKey(window, 0xff0d);  // Return
    EXPECT_TRUE(
        Eventually([&] { return x.Title(window).find(" - S/N 01234 on " + firstPort) != std::string::npos; }, 10000))
        << x.Title(window);

    const std::string secondPort = startSim(second);
    ASSERT_FALSE(secondPort.empty());
    // The list promises to follow within two seconds of the advert; what it shows cannot be
    // seen from outside the program until a key chooses from it, so the promise is given its
    // time and then held to with a single key press.
    const QString advert = QDir(QString::fromStdString(runtime)).filePath(QStringLiteral("j3sim/%1").arg(second.Pid()));
    ASSERT_TRUE(Eventually([&] { return QFile::exists(advert); }, 10000)) << advert.toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Alt+C to the list ("Choose Serial Port"); then one step towards the new port, which sorts
    // next to the first by its number.
    x.Focus(window);
    x.TypeKey(window, 0x63, true);  // Alt+c
    const auto number = [](const std::string& pts) { return std::stoi(pts.substr(pts.rfind('/') + 1)); };
    x.TypeKey(window, number(secondPort) > number(firstPort) ? 0xff54 : 0xff52);  // Down : Up
    const std::string chosen = " on " + secondPort + " at ";
    EXPECT_TRUE(Eventually([&] { return x.Title(window).find(chosen) != std::string::npos; }, 10000))
        << "the new port was not in the list; title \"" << x.Title(window) << "\"";
    ASSERT_TRUE(DismissStatusBox(x));
    EXPECT_EQ(x.Title(window).find("S/N"), std::string::npos) << "another port, maybe another unit";

    second.Signal(SIGKILL);
    const std::string gone = " on " + secondPort + ": went away";
    EXPECT_TRUE(Eventually([&] { return x.Title(window).find(gone) != std::string::npos; }, 5000))
        << "title stayed \"" << x.Title(window) << "\"";
    util.Signal(SIGTERM);
    util.Wait(20000);
}

// Logout, shutdown, a closed terminal and Ctrl+C end j3util as File > Exit does: the shutdown
// runs (the placement and the page shown are written only there) and the exit is a clean one.
// Before, each of these signals killed it and everything set in the run was lost.
TEST_F(J3utilOnX, TermHupAndIntEndTheProgramAsFileExitDoes) {
    // One connection for all runs: the server starts over when its last client leaves.
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const QString file = QDir(home.path()).filePath(".config/Ulvanter/J3 Utility.conf");
        QFile::remove(file);
        CChildProcess run;
        ASSERT_TRUE(run.Start({J3UTIL_PATH, "--port", port}, Environment()));
        xcb_window_t window = 0;
        ASSERT_TRUE(Eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000));
        const std::string contact = " on " + port + " at 38400 bit/s";
        ASSERT_TRUE(Eventually([&] { return x.Title(window).find(contact) != std::string::npos; }, 20000))
            << x.Title(window);
        run.Signal(sig);
        EXPECT_EQ(run.Wait(20000), 0) << run.Stderr();
        QSettings settings(file, QSettings::IniFormat);
        for (const char* name : {"Window/left", "Window/top", "Window/showCmd"})
            EXPECT_TRUE(settings.contains(QString::fromLatin1(name))) << name;
        EXPECT_NE(settings.value("Port").toString().toStdString(), port) << "--port is for this run only";
    }
}

// The Port page's buttons are reached from the keyboard of a real desktop: Alt+T runs Test
// Communications again (the button had no mnemonic, and the key did nothing).
TEST_F(J3utilOnX, AltTRunsTestCommunications) {
    ASSERT_TRUE(util.Start({J3UTIL_PATH, "--port", port}, Environment()));
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());
    xcb_window_t window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000));
    ASSERT_TRUE(DismissStatusBox(x)) << "no J3 Status box after the first contact";
    x.Focus(window);
    // A key typed before the focus has arrived is lost: typed again until the box comes.
    EXPECT_TRUE(Eventually(
        [&] {
            x.TypeKey(window, 't', true);
            return Eventually([&] { return x.FindWindow("J3 Status") != 0; }, 3000);
        },
        10000))
        << "Alt+T gave no contact";
    EXPECT_TRUE(DismissStatusBox(x));
    util.Signal(SIGTERM);
    EXPECT_EQ(util.Wait(20000), 0) << util.Stderr();
}

// A 1920 x 1080 screen at 200 %: the window's default size is 1350 x 1124 pixels there, and it
// was also its minimum, so the window ran 44 pixels past the bottom of the screen.
class J3utilOnScaledX : public J3utilOnX {
protected:
    J3utilOnScaledX() { screen = "1920x1080x24"; }
};

TEST_F(J3utilOnScaledX, TheWindowFitsAScreenAt200Percent) {
    std::vector<std::string> env = Environment();
    env.push_back("QT_SCALE_FACTOR=2");
    ASSERT_TRUE(util.Start({J3UTIL_PATH, "--port", port}, env));
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());
    xcb_window_t window = 0;
    ASSERT_TRUE(Eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000))
        << "no j3util window came up";
    std::array<int, 4> g{};
    // Mapped first, then placed: the rectangle is read once it has its size.
    ASSERT_TRUE(Eventually(
        [&] {
            g = x.Geometry(window);
            return g[2] > 200 && g[3] > 200;
        },
        20000));
    EXPECT_GE(g[0], 0);
    EXPECT_GE(g[1], 0);
    EXPECT_LE(g[0] + g[2], 1920) << g[2] << "x" << g[3] << " at " << g[0] << "," << g[1];
    EXPECT_LE(g[1] + g[3], 1080) << g[2] << "x" << g[3] << " at " << g[0] << "," << g[1];
    util.Signal(SIGTERM);
    EXPECT_EQ(util.Wait(20000), 0) << util.Stderr();
}

// SIGTERM in the middle of a firmware load is the Yes to its cancel question: j3util cancels the
// load, records it and ends by itself, with nobody at the screen. Before, the signal brought up
// the question and the program lived on until someone answered it.
TEST_F(J3utilOnX, SigtermDuringAFirmwareLoadCancelsItRecordsItAndEnds) {
    // A unit at the line's own pace: the load takes minutes, so the signal comes in the middle.
    CChildProcess pacedSim;
    ASSERT_TRUE(pacedSim.Start({J3SIM_PATH, "--line-rate", "--reset-ms", "300", "--verbose"}));
    std::smatch m;
    const std::string line = pacedSim.ReadLine(10000);
    ASSERT_TRUE(std::regex_search(line, m, std::regex("on (/dev/pts/[0-9]+) at"))) << line;
    const std::string pacedPort = m[1];
    // The unit's log is read all along: a full pipe would stop it.
    auto eventually = [&](const std::function<bool()>& condition, int timeoutMs) {
        return Eventually(
            [&] {
                pacedSim.Drain();
                return condition();
            },
            timeoutMs);
    };
    CFirmwareFolderFixture firmware;
    firmware.Mcu("j3m0136.hex", "01.36");
    const std::string history = QDir(home.path()).filePath("history.jsonl").toStdString();
    {
        // The Firmware page shown at the start, with the folder of the newer MCU file.
        QSettings settings(QDir(home.path()).filePath(".config/Ulvanter/J3 Utility.conf"), QSettings::IniFormat);
        settings.setValue("FirmwareFolder", QString::fromStdString(firmware.Path()));
        settings.setValue("HistoryFile", QString::fromStdString(history));
        settings.setValue("ActivePage", "dword:00000001");
    }
    ASSERT_TRUE(util.Start({J3UTIL_PATH, "--port", pacedPort}, Environment()));
    CXDisplay x(display);
    ASSERT_TRUE(x.IsOpen());
    xcb_window_t window = 0;
    ASSERT_TRUE(eventually([&] { return (window = x.FindWindow("J3 Utility Revision ")) != 0; }, 20000));
    ASSERT_TRUE(
        eventually([&] { return x.Title(window).find(" on " + pacedPort + " at ") != std::string::npos; }, 20000))
        << x.Title(window);
    // Alt+S: "Send All New Firmware to J3". A key typed before the focus has arrived is lost:
    // typed again until the loader dialog comes.
    x.Focus(window);
    ASSERT_TRUE(eventually(
        [&] {
            x.TypeKey(window, 's', true);
            return eventually([&] { return x.FindWindow("Sending MCU Firmware") != 0; }, 1000);
        },
        10000))
        << "no loader dialog came up";
    ASSERT_TRUE(
        eventually([&] { return pacedSim.Stderr().find("MCU boot loader: packet 20 at") != std::string::npos; }, 60000))
        << "the load did not begin";

    util.Signal(SIGTERM);
    EXPECT_EQ(util.Wait(20000), 0) << "j3util did not end by itself; " << util.Stderr();
    std::vector<QJsonObject> loads;
    for (const QJsonObject& record : ReadServiceHistory(history).records)
        if (record.value("job").toString() == QStringLiteral("load")) loads.push_back(record);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].value("part").toString().toStdString(), "MCU");
    EXPECT_EQ(loads[0].value("end").toString().toStdString(), "cancelled");
    EXPECT_EQ(loads[0].value("text").toString().toStdString(), "cancelled by SIGTERM");
    pacedSim.Drain();
    EXPECT_EQ(pacedSim.Stderr().find("image accepted"), std::string::npos) << "the load went on to its end";
}

}  // namespace
