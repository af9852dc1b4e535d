#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/ChildProcess.h"
#include "text/StringTable.h"
#include "ui/ImagePage.h"
#include "ui/pages/PageTestSupport.h"

namespace {

constexpr char kXvfb[] = "/usr/bin/Xvfb";
constexpr char kXclip[] = "/usr/bin/xclip";
constexpr char kChildMark[] = "J3_CLIPBOARD_ON_X";

// Runs a program while this process keeps answering the X server, as a clipboard owner must
// while another client reads what it holds; its stdout.
QByteArray RunWhileServing(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs)) return {};
    const QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// The part that runs on the X server: a capture on the page, then another client reads the
// clipboard as PNG and as BMP.
void CaptureAndReadTheClipboardBack() {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    CSimUnitFixture unit;
    ASSERT_TRUE(unit.Connect());
    CShownPage<CImagePage> shown(unit);
    QTest::mouseClick(shown.page.CaptureButton(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil(unit, [&] { return shown.page.CaptureButton()->isEnabled(); }));
    ASSERT_EQ(unit.f.frame.status.back(), LoadString(IDS_BITMAP_COPIED));

    const QByteArray targets = RunWhileServing(kXclip, {"-selection", "clipboard", "-t", "TARGETS", "-o"}, 20000);
    EXPECT_TRUE(targets.contains("image/png")) << targets.toStdString();
    for (const char* type : {"image/png", "image/bmp"}) {
        const QByteArray bytes = RunWhileServing(kXclip, {"-selection", "clipboard", "-t", type, "-o"}, 20000);
        ASSERT_FALSE(bytes.isEmpty()) << type;
        const std::string path = unit.home.Path() + "/clip";
        std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
        CChildProcess python;
        ASSERT_TRUE(python.Start({"/usr/bin/python3", "-c",
                                  "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nim.load()\n"
                                  "print(im.size[0], im.size[1])",
                                  path}));
        EXPECT_EQ(python.Wait(60000), 0) << python.Stderr();
        EXPECT_EQ(python.Stdout(), "480 272\n") << type;
    }
}

// Under the offscreen platform the test starts an X server and runs itself again on it.
TEST(ClipboardOnX, CapturedPictureCanBePastedByAnotherProgram) {
    if (qEnvironmentVariableIsSet(kChildMark)) {
        CaptureAndReadTheClipboardBack();
        return;
    }
    if (access(kXvfb, X_OK) != 0 || access(kXclip, X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xclip are needed (scripts/setup installs them)";
    CChildProcess xserver;
    ASSERT_TRUE(xserver.Start({kXvfb, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}));
    const std::string number = xserver.ReadLine(20000);
    ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    // The xcb platform brings the system's D-Bus library, whose one-time allocations a sanitizer
    // build would report as leaks of this test.
    const std::string suppressions =
        std::filesystem::temp_directory_path() / ("j3clip-lsan-" + std::to_string(getpid()));
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    CChildProcess child;
    ASSERT_TRUE(child.Start({self, "--gtest_filter=ClipboardOnX.*"},
                            {"DISPLAY=:" + number, "QT_QPA_PLATFORM=xcb", std::string(kChildMark) + "=1",
                             "LSAN_OPTIONS=suppressions=" + suppressions}));
    const int code = child.Wait(120000);
    EXPECT_EQ(code, 0) << child.Stdout() << child.Stderr();
    EXPECT_NE(child.Stdout().find("[  PASSED  ] 1 test"), std::string::npos) << child.Stdout();
    std::filesystem::remove(suppressions);
}

}  // namespace
