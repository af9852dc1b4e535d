// j3shots: pictures of the desktop program for review. Runs offscreen (unless a platform is
// set), on a throwaway home so no settings or folders of the user are touched.
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "Shots.h"
#include "platform/SettingsBackend.h"
#include "serial/PortDiscovery.h"
#include "sim/SimLink.h"
#include "ui/MainFrame.h"
#include "ui/PortPage.h"
#include "ui/QtMessageBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/QtText.h"
#include "ui/TabView.h"

namespace {

// The areas' registrations are namespace-scope objects spread over several source files,
// constructed in no fixed order before main. The map is therefore a function-local static, built
// by whichever registration asks first. Being sorted, it also gives main the areas in name order.
std::map<std::string, ShotFunction>& Registry() {
    static std::map<std::string, ShotFunction> areas;
    return areas;
}

// One name ties three places together: the link factory answers to it, the port list offers it and
// the model's port is set to it. They must agree for the in-process unit to be opened.
constexpr char kSimPort[] = "sim0";

// A window's picture with a plain title strip, so that captions can be reviewed too.
QImage Picture(QWidget* window) {
    // Drawn pixel for pixel: at QT_SCALE_FACTOR=2 the grab has twice the pixels, and drawing it
    // at its device pixel ratio kept only its top-left quarter.
    QPixmap content = window->grab();
    const qreal ratio = content.devicePixelRatio();
    content.setDevicePixelRatio(1.0);
    // Only a top-level window gets the strip. Its sizes are given in logical pixels and scaled by
    // the ratio: 26 becomes 52 at a ratio of 2.
    const int strip = window->isWindow() ? qRound(26 * ratio) : 0;
    QImage image(content.width(), content.height() + strip, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x4a, 0x5e));
    QPainter painter(&image);
    if (strip > 0) {
        QFont font = window->font();
        font.setBold(true);
        // The image is painted at a ratio of 1, so the font has to be enlarged by hand to match
        // the content.
        font.setPointSizeF(font.pointSizeF() * ratio);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(qRound(10 * ratio), 0, image.width() - qRound(20 * ratio), strip),
                         Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    }
    painter.drawPixmap(0, strip, content);
    return image;
}

// Serves all areas in turn, both as the context they draw on and as the program's message box
// handler. Modal windows block their caller, so a capture is armed on a timer first and then runs
// inside the modal window's own event loop.
class CShotRunner final : public CShotContext, public IMessageBox {
public:
    CShotRunner(QString dir, std::string port) : m_dir(std::move(dir)), m_port(std::move(port)) {}

    // Builds a fresh window for one area, runs it and tears everything down. The area still runs
    // without contact, but the result is then false. Failures add up over the runner's life, so
    // one unwritten picture also makes every later area return false.
    bool RunArea(const std::string& area, ShotFunction shots) {
        std::fprintf(stderr, "screenshots: %s\n", area.c_str());
        m_settings = std::make_unique<CMemorySettingsBackend>();
        m_frame = std::make_unique<CMainFrame>(*m_settings);
        m_frame->SetPageServices({&m_ports});
        const bool simulated = m_port.empty();
        if (simulated) {
            m_device = std::make_unique<CJ3Device>();
            m_links = std::make_unique<CSimLinkFactory>(*m_device, kSimPort);
            // The factory has to be in place before Create is given the port name, since the name
            // exists only in this process.
            m_frame->Model().m_port.SetLinkFactory(m_links.get());
        }
        m_frame->Create(simulated ? std::string(kSimPort) : m_port);
        m_frame->show();
        const bool contact = WaitForContact();
        if (!contact) std::fprintf(stderr, "screenshots: %s: no contact with the unit\n", area.c_str());
        shots(*this);
        m_frame->close();
        // Torn down in reverse of construction: the window's port holds a plain pointer to the
        // factory, the factory was built on the device, and the window was built on the settings.
        m_frame.reset();
        m_links.reset();
        m_device.reset();
        m_settings.reset();
        return contact && m_failures == 0;
    }

    // CShotContext
    CMainFrame& Frame() override { return *m_frame; }
    CModel& Model() override { return m_frame->Model(); }
    const QString& Dir() const override { return m_dir; }

    bool ShowPage(int index) override {
        if (!m_frame->TabView()->SelectPage(index)) return false;
        Settle();
        return true;
    }

    // Pictures the whole window that holds the widget. A written path goes to stdout and problems
    // go to stderr, so stdout lists just the pictures.
    void Save(QWidget* widget, const QString& name) override {
        QWidget* window = widget->window();
        Settle();
        const QString path = QDir(m_dir).filePath(name + QStringLiteral(".png"));
        if (!Picture(window).save(path)) {
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
            ++m_failures;
            return;
        }
        std::printf("%s\n", qPrintable(path));
    }

    void SaveModal(const QString& name, const std::function<void()>& open) override {
        ArmCapture(name);
        open();
        // The capture clears this name once it has taken the picture. A name still here after
        // open() has returned means that no modal window was caught.
        if (!m_capturePending.isEmpty()) {
            std::fprintf(stderr, "screenshots: %s: no dialog came up\n", qPrintable(name));
            m_capturePending.clear();
            ++m_failures;
        }
    }

    // Holds a single name: a second call before a box appears replaces the first.
    void ExpectBox(const QString& name) override { m_boxPending = name; }

    bool WaitFor(const std::function<bool()>& done, int timeoutMs = 15000) override {
        return m_loop.RunUntil(done, static_cast<DWORD>(timeoutMs));
    }

    bool WaitForContact(int timeoutMs = 30000) override {
        return WaitFor([this] { return Model().m_pContactMachine->IsFinished() != FALSE; }, timeoutMs);
    }

    // Swaps the unit under the same main window. The old run must end and the port must let go of
    // the factory before either is destroyed, and the factory goes before the device it was built
    // on. This also works when a real port was given, in which case the in-process unit takes
    // over.
    bool UseSimulatedUnit(const SimDeviceOptions& options, const SimFaultPlan& faults = {}) override {
        Model().m_pContactMachine->ClosePort();
        WaitForContact();
        Model().m_port.SetLinkFactory(nullptr);
        m_links.reset();
        m_device = std::make_unique<CJ3Device>(options, SimRevisions{}, faults);
        m_links = std::make_unique<CSimLinkFactory>(*m_device, kSimPort);
        Model().m_port.SetLinkFactory(m_links.get());
        Model().Port.Set(kSimPort);
        return WaitForContact();
    }

    // Each UseSimulatedUnit replaces the device, so a pointer from before that call must not be
    // kept.
    CJ3Device* SimulatedUnit() override { return m_device.get(); }

    // IMessageBox
    int Show(HWND owner, const std::string& text, const std::string& caption, UINT style) override {
        if (m_boxPending.isEmpty()) {
            std::fprintf(stderr, "screenshots: box \"%s: %s\" answered without a picture\n", caption.c_str(),
                         text.c_str());
            // The low four bits of the style hold the button set, without icon and default-button
            // flags: MB_YESNO with a question icon is 0x24, and 0x24 & 0x0F leaves 4, MB_YESNO,
            // answered No.
            return (style & 0x0F) == MB_YESNO ? IDNO : (style & 0x0F) == MB_OKCANCEL ? IDCANCEL : IDOK;
        }
        ArmCapture(m_boxPending);
        m_boxPending.clear();
        return m_boxes.Show(owner, text, caption, style);
    }

    int Failures() const { return m_failures; }
    CQtMessageLoop& Loop() { return m_loop; }

private:
    static void Settle() {
        // Handling events can post new ones, such as a repaint after a layout, so several rounds
        // are run.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Once a modal window is up: picture, then its default button (boxes) or Escape.
    void ArmCapture(const QString& name) {
        m_capturePending = name;
        auto* poll = new QTimer(qApp);
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        // The timer is the connection's context, so the lambda and its shared clock go when the
        // timer is deleted.
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, started] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || !modal->isVisible()) {
                if (started->elapsed() < 20000) return;
                poll->deleteLater();  // SaveModal reports the dialog that never came
                return;
            }
            // Stopped before Save, which processes events: another tick there would start the same
            // capture again.
            poll->stop();
            poll->deleteLater();
            Save(modal, m_capturePending);
            // Cleared before the window is dismissed, because the click may open a further box
            // that arms a capture of its own.
            m_capturePending.clear();
            if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->defaultButton() != nullptr)
                box->defaultButton()->click();
            else if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        });
        poll->start(20);
    }

    QString m_dir;
    std::string m_port;
    CQtMessageLoop m_loop;
    CMessageLoopScope m_scope{m_loop};
    CQtMessageBox m_boxes;
    std::unique_ptr<CMemorySettingsBackend> m_settings;
    std::unique_ptr<CJ3Device> m_device;
    std::unique_ptr<CSimLinkFactory> m_links;
    // The in-process unit is offered on the Port page beside the system's ports.
    struct CShotPorts final : IPortSource {
        std::vector<SerialPortInfo> ListPorts() override {
            auto ports = system.ListPorts();
            ports.push_back({kSimPort, "Simulated J3 (in-process)"});
            return ports;
        }
        std::string GetStableName(const std::string& device) override { return system.GetStableName(device); }
        std::vector<std::string> GetWatchedFolders() override { return system.GetWatchedFolders(); }
        CSystemPortSource system;
    } m_ports;
    // Declared after the ports, links, device and settings it uses, so it is destroyed before
    // them.
    std::unique_ptr<CMainFrame> m_frame;
    QString m_boxPending;
    QString m_capturePending;
    // Counted over all areas and never reset.
    int m_failures = 0;
};

}  // namespace

CShotRegistration::CShotRegistration(const char* area, ShotFunction shots) { Registry()[area] = shots; }

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A throwaway home: the default folders the program creates and any settings stay in it.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "screenshots: cannot create a temporary home folder\n");
        return 1;
    }
    const QDir homeDir(home.path());
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", homeDir.filePath(QStringLiteral(".config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", homeDir.filePath(QStringLiteral(".local/share")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", homeDir.filePath(QStringLiteral(".cache")).toLocal8Bit());

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ulvanter"));
    QApplication::setApplicationName(QStringLiteral("J3 Utility"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes PNG pictures of the J3 Utility's windows into DIR."));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Serial port of a running j3sim (default: the in-process unit)."),
        QStringLiteral("port"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("Only this area."),
                                        QStringLiteral("area"));
    parser.addOption(portOption);
    parser.addOption(onlyOption);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folder for the pictures."));
    parser.process(app);
    // Ends the program with status 2 after printing the help.
    if (parser.positionalArguments().size() != 1) parser.showHelp(2);
    const QString dir = parser.positionalArguments().front();
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(dir));
        return 1;
    }

    CShotRunner runner(QDir(dir).absolutePath(), FromQt(parser.value(portOption)));
    SetMessageBoxHandler(&runner);
    bool ok = true;
    const std::string only = FromQt(parser.value(onlyOption));
    for (const auto& [area, shots] : Registry()) {
        if (!only.empty() && area != only) continue;
        // RunArea stands on the left of && so that the remaining areas still run after one has
        // failed.
        ok = runner.RunArea(area, shots) && ok;
    }
    // The runner is a local object, so the handler is taken away before it is destroyed.
    SetMessageBoxHandler(nullptr);
    return ok ? 0 : 1;
}
