#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

#include "ShellFixture.h"
#include "frontend/FrameTitle.h"
#include "frontend/NetworkPortList.h"
#include "frontend/ServerReachability.h"
#include "sim/SimLink.h"
#include "support/TcpPorts.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"
#include "ui/PortPage.h"
#include "ui/QtText.h"

// The serial servers of View > Options on the Port page: listed beside the local ports, each
// checked off the GUI thread; one that is down is marked, not dropped.
namespace {

struct ServersShown : CShellFixture {
    ServersShown() { SetParent(page.GetHwnd(), frame.GetHwnd()); }
    // The checks end on their own threads and post to the loop: the loop takes them while we wait.
    bool WaitFor(const std::function<bool()>& done) {
        return QTest::qWaitFor(
            [&] {
                loop.RunUntil(done, 0);
                return done();
            },
            10000);
    }
    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        for (int i = 0; i < page.PortList()->count(); ++i) items.push_back(FromQt(page.PortList()->itemText(i)));
        return items;
    }
    bool Lists(const std::string& text) const {
        const auto items = Items();
        return std::find(items.begin(), items.end(), text) != items.end();
    }

    CPortPage page{*model, nullptr, &listed};
};

TEST(PortPageServers, AServerThatIsDownIsListedAsUnreachableNotRemoved) {
    CTcpListener up;
    ASSERT_NE(up.Port(), 0u);
    const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
    ServersShown f;
    f.model->NetworkPorts.Set(FormatNetworkPortList({{up.Server(), "Rack 3"}, {down, ""}}));
    f.page.RefreshPortList();
    // Listed at once, before any check has ended, beside the local port.
    EXPECT_EQ(f.Items().size(), 3u);
    EXPECT_TRUE(f.Lists("rfc2217://" + down + " \u2014 Serial server"));
    EXPECT_TRUE(f.Lists("rfc2217://" + up.Server() + " \u2014 Rack 3"));
    EXPECT_TRUE(f.Lists("sim0 \u2014 Ulvanter simulated J3"));
    const std::string unreachable =
        "rfc2217://" + down + " \u2014 Serial server (unreachable: " + GetErrorText(ECONNREFUSED) + ")";
    ASSERT_TRUE(f.WaitFor([&] { return f.Lists(unreachable); })) << f.Items()[0];
    EXPECT_EQ(f.Items().size(), 3u);
    EXPECT_TRUE(f.Lists("rfc2217://" + up.Server() + " \u2014 Rack 3"));
    EXPECT_EQ(f.frame.log, (std::vector<std::string>{"Serial server cannot be reached: rfc2217://" + down + ": " +
                                                     GetErrorText(ECONNREFUSED)}));

    // Still offered after the next refresh, and it can be chosen: it is a port like the others.
    f.page.RefreshPortList();
    EXPECT_TRUE(f.Lists(unreachable));
    const auto items = f.Items();
    const int index = static_cast<int>(std::find(items.begin(), items.end(), unreachable) - items.begin());
    f.page.PortList()->setCurrentIndex(index);
    emit f.page.PortList()->activated(index);
    EXPECT_EQ(f.model->Port.Get(), "rfc2217://" + down);
    EXPECT_EQ(FromQt(f.page.PortList()->currentText()), "rfc2217://" + down);
}

// The server we are connected to is not asked again (it would turn a second connection away)
// and counts as reached; once the port is closed it is checked as the others are.
TEST(PortPageServers, TheServerInUseIsNotCheckedAndCountsAsReached) {
    const std::string server = "127.0.0.1:" + std::to_string(FreeTcpPort());
    const std::string name = "rfc2217://" + server;
    const std::string reached = name + " \u2014 Rack 3";
    const std::string unreachable = reached + " (unreachable: " + GetErrorText(ECONNREFUSED) + ")";
    ServersShown f;
    f.model->NetworkPorts.Set(FormatNetworkPortList({{server, "Rack 3"}}));
    f.page.RefreshPortList();
    ASSERT_TRUE(f.WaitFor([&] { return f.Lists(unreachable); }));

    // Now a unit answers behind that name (the simulated one), and the port is opened.
    CSimLinkFactory links(*f.unit.device, name);
    f.model->m_port.SetLinkFactory(&links);
    f.model->Port.Set(name);
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_NE(f.model->PortOpen.Get(), 0);
    f.loop.RunUntil([] { return false; }, 2 * CServerReachability::kDefaultFreshMs);  // the old check is stale
    f.page.RefreshPortList();
    EXPECT_FALSE(f.page.IsCheckingServers());
    EXPECT_TRUE(f.Lists(reached)) << f.Items()[0];

    f.page.ClosePort();
    ASSERT_TRUE(f.RunUntilIdle());
    f.page.RefreshPortList();
    EXPECT_TRUE(f.page.IsCheckingServers());
    EXPECT_TRUE(f.WaitFor([&] { return f.Lists(unreachable); }));
    f.model->ClosePort();
}

// The mark arrives while the stored server is chosen and the user types another port: the field
// keeps what was typed.
TEST(PortPageServers, TheMarkLeavesTheFieldAsItIs) {
    const std::string server = "127.0.0.1:" + std::to_string(FreeTcpPort());
    CShellFixture f;
    f.model->NetworkPorts.Set(FormatNetworkPortList({{server, "Rack 3"}}));
    f.model->Port.Set("rfc2217://" + server);
    CPortPage page(*f.model, nullptr, &f.listed);
    ASSERT_EQ(FromQt(page.PortList()->currentText()), "rfc2217://" + server);
    QLineEdit* field = page.PortList()->lineEdit();
    field->setText(QStringLiteral("/dev/ttyUSB7"));
    emit field->textEdited(field->text());
    const int index = page.PortList()->currentIndex();
    ASSERT_GE(index, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            f.loop.RunUntil([] { return false; }, 0);
            return page.PortList()->itemText(index).contains(QStringLiteral("unreachable"));
        },
        10000));
    EXPECT_EQ(FromQt(page.PortList()->currentText()), "/dev/ttyUSB7");
}

// A server added while the page was hidden is not news of the system's ports when the next one
// is plugged in: the log names the adapter alone.
TEST(PortPageServers, AServerIsNoPlugInNews) {
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    CShellFixture f;
    f.listed.folders = {FromQt(dev.path())};
    CPortPage page(*f.model, nullptr, &f.listed);
    SetParent(page.GetHwnd(), f.frame.GetHwnd());
    const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
    f.model->NetworkPorts.Set(FormatNetworkPortList({{down, "Rack 3"}}));  // the page is not shown
    f.SetPorts({{"sim0", "Ulvanter simulated J3"}, {"/dev/ttyUSB1", "Prolific USB-Serial", true}});
    QFile node(QDir(dev.path()).filePath("ttyUSB1"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 3; }, 5000));
    EXPECT_EQ(f.frame.log, std::vector<std::string>{"USB serial adapter plugged in: /dev/ttyUSB1"});
}

// A stored network port is kept at start (the list offers it), and the list follows the
// setting when Options changes it.
TEST(PortPageServers, TheStoredServerIsKeptAndTheListFollowsTheSetting) {
    CTcpListener up;
    CShellFixture f;
    f.model->NetworkPorts.Set(FormatNetworkPortList({{up.Server(), "Rack 3"}}));
    f.model->Port.Set("rfc2217://" + up.Server());
    CPortPage page(*f.model, nullptr, &f.listed);
    page.PageShown();
    EXPECT_EQ(f.model->Port.Get(), "rfc2217://" + up.Server());
    EXPECT_EQ(FromQt(page.PortList()->currentText()), "rfc2217://" + up.Server());
    const std::string down = "127.0.0.1:" + std::to_string(FreeTcpPort());
    f.model->NetworkPorts.Set(FormatNetworkPortList({{up.Server(), "Rack 3"}, {down, "Plant"}}));
    ASSERT_EQ(page.PortList()->count(), 3);
    EXPECT_GE(page.PortList()->findText(ToQt("rfc2217://" + down + " \u2014 Plant")), 0);
    EXPECT_EQ(FromQt(page.PortList()->currentText()), "rfc2217://" + up.Server()) << "the choice stays";
}

// Find J3 asks the servers as it asks the local ports; one that cannot be opened is named. One
// that the list's check found unreachable is not asked again (its connect would hold the window
// up to its bound), and the box says so.
TEST(PortPageServers, FindJ3AsksTheServersButNotOneKnownUnreachable) {
    SimFaultPlan silent;
    silent.silentAfter = 0;
    CShellFixture f({}, silent);
    const std::string down = "rfc2217://127.0.0.1:" + std::to_string(FreeTcpPort());
    f.model->NetworkPorts.Set(FormatNetworkPortList({{down.substr(10), "Rack 3"}}));
    CPortPage page(*f.model, nullptr, &f.listed);
    page.PageShown();
    page.FindJ3();  // before the list's check has ended
    ASSERT_TRUE(f.loop.RunUntil([&] { return !page.IsFinding(); }, 120000));
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_NE(f.boxes.shown[0].text.find("sim0: nothing answered"), std::string::npos) << f.boxes.shown[0].text;
    EXPECT_NE(f.boxes.shown[0].text.find(down + ": could not be opened: "), std::string::npos) << f.boxes.shown[0].text;

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            f.loop.RunUntil([] { return false; }, 0);
            return page.PortList()->findText(QStringLiteral("unreachable"), Qt::MatchContains) >= 0;
        },
        10000));
    page.FindJ3();
    ASSERT_TRUE(f.loop.RunUntil([&] { return !page.IsFinding(); }, 120000));
    ASSERT_EQ(f.boxes.shown.size(), 2u);
    const std::string& text = f.boxes.shown[1].text;
    EXPECT_NE(text.find("sim0: nothing answered"), std::string::npos) << text;
    EXPECT_NE(text.find(down + ": not asked, it could not be reached: " + GetErrorText(ECONNREFUSED)),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(down + ": could not be opened"), std::string::npos) << text;
}

// The title names the port as it is listed and chosen, a serial server too.
TEST(PortPageServers, TheTitleNamesTheServersPort) {
    CShellFixture f;
    f.model->Port.Set("rfc2217://10.0.0.5:4001");
    EXPECT_EQ(FormatFrameTitle("J3 Utility", *f.model), "J3 Utility on rfc2217://10.0.0.5:4001 closed");
    f.model->PortOpen.Set(1);
    EXPECT_EQ(FormatFrameTitle("J3 Utility", *f.model), "J3 Utility on rfc2217://10.0.0.5:4001 at 38400 bit/s");
}

TEST(ServerReachability, SaysWhatChangedOnlyWhenAServerTurnsUnreachableOrComesBack) {
    const ServerReach unknown{}, up{ServerReach::State::Reachable, 0},
        down{ServerReach::State::Unreachable, ECONNREFUSED};
    const std::string port = "rfc2217://10.0.0.5:4001";
    EXPECT_EQ(DescribeReachChange(port, unknown, up), "");
    EXPECT_EQ(DescribeReachChange(port, unknown, down),
              "Serial server cannot be reached: " + port + ": " + GetErrorText(ECONNREFUSED));
    EXPECT_EQ(DescribeReachChange(port, down, up), "Serial server can be reached again: " + port);
    EXPECT_EQ(GetNetworkPortInfo({"10.0.0.5:4001", "Rack 3"}, down).description,
              "Rack 3 (unreachable: " + GetErrorText(ECONNREFUSED) + ")");
    EXPECT_EQ(GetNetworkPortInfo({"10.0.0.5:4001", ""}, up).description, "Serial server");
}

}  // namespace
