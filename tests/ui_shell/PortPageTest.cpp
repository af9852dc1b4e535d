#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <functional>

#include "ShellFixture.h"
#include "frontend/PortSelection.h"
#include "frontend/PortSource.h"
#include "frontend/UnitSerial.h"
#include "serial/OpenError.h"
#include "support/ParamName.h"
#include "support/ScriptedLink.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"
#include "ui/PortPage.h"
#include "ui/QtText.h"

namespace {

// Leaves the second field of each port empty, for tests where only names matter. The given order
// is kept, so any sorting seen later was done by the code under test.
std::vector<SerialPortInfo> Named(std::initializer_list<const char*> names) {
    std::vector<SerialPortInfo> list;
    for (const char* n : names) list.push_back({n, {}});
    return list;
}

struct SelectionCase {
    std::vector<SerialPortInfo> offered;
    std::string stored;
    std::string selected;  // empty: nothing selected and Port forgotten
};

class PortSelectionAtStart : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(PortSelectionAtStart, SelectsTheFirstSortedItemBeginningWithTheStoredPort) {
    const SelectionCase& c = GetParam();
    CShellFixture f;
    f.SetPorts(c.offered);
    f.model->Port.Set(c.stored);
    CRecordingWindow portWatch;
    f.model->Port.m_subscribers.push_back(portWatch.GetHwnd());
    CPortPage page(*f.model, nullptr, &f.listed);
    EXPECT_EQ(FromQt(page.PortList()->currentText()), c.selected);
    EXPECT_EQ(f.model->Port.Get(), c.selected.empty() ? "" : c.stored);
    EXPECT_EQ(portWatch.Count(WM_PORT), c.selected.empty() ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ports, PortSelectionAtStart,
                         ::testing::Values(SelectionCase{Named({"COM10", "COM1"}), "COM1", "COM1"},
                                           SelectionCase{Named({"COM10", "COM1"}), "com1", "COM1"},
                                           SelectionCase{Named({"COM10", "COM1"}), "COM10", "COM10"},
                                           SelectionCase{Named({"/dev/ttyUSB10", "/dev/pts/3", "/dev/ttyUSB1"}),
                                                         "/dev/ttyUSB1", "/dev/ttyUSB1"},
                                           SelectionCase{Named({"/dev/ttyUSB0"}), "/dev/ttyUSB1",
                                                         ""},  // adapter unplugged
                                           SelectionCase{Named({"/dev/ttyUSB10"}), "/dev/ttyUSB1", ""},
                                           SelectionCase{Named({"/dev/ttyUSB0"}), "", ""}),
                         [](const auto& info) {
                             const SelectionCase& c = info.param;
                             return std::to_string(info.index) + "_" +
                                    ParamName("Stored " + (c.stored.empty() ? "nothing" : c.stored) + " selects " +
                                              (c.selected.empty() ? "nothing" : c.selected));
                         });

std::vector<std::string> SortedNames(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const auto& p : SortPortList(Named(names))) out.push_back(p.name);
    return out;
}

// Numbers in names are put in their order, letter case is ignored: nine ptys and three
// adapters come out as a technician counts them.
TEST(PortSelection, ListIsSortedNaturallyIgnoringLetterCase) {
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {SortedNames({"/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyUSB1"}),
         {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
        {SortedNames({"/dev/pts/11", "/dev/pts/3", "/dev/pts/9", "/dev/ttyS0"}),
         {"/dev/pts/3", "/dev/pts/9", "/dev/pts/11", "/dev/ttyS0"}},
        {SortedNames({"COM3", "com2", "COM10", "COM1", "/dev/ttyS0"}), {"/dev/ttyS0", "COM1", "com2", "COM3", "COM10"}},
        {SortedNames({"/dev/ttyACM0", "/dev/ttyacm0"}), {"/dev/ttyACM0", "/dev/ttyacm0"}},  // ties in byte order
        {SortedNames({"tty007", "tty7", "tty06"}), {"tty06", "tty007", "tty7"}},            // leading zeros
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
    const auto sorted = SortPortList(Named({"COM3", "com2", "COM10", "COM1"}));
    EXPECT_EQ(FindPortItem(sorted, "COM"), 0);
    EXPECT_EQ(FindPortItem(sorted, "COM4"), -1);
    EXPECT_EQ(FindPortItem(sorted, ""), -1);
}

// A stored adapter that is gone must not pick another one whose number merely begins alike.
TEST(PortSelection, StoredPortThatIsGoneDoesNotMatchALongerNumber) {
    const auto sorted = SortPortList(Named({"/dev/ttyUSB10", "/dev/ttyUSB0"}));
    EXPECT_EQ(FindPortItem(sorted, "/dev/ttyUSB1"), -1);
    EXPECT_EQ(FindPortItem(sorted, "/dev/ttyusb10"), 1);
    EXPECT_EQ(FindPortItem(sorted, "/dev/ttyUSB"), 0);
}

TEST(PortSelection, ItemsSayWhatEachPortIs) {
    struct Case {
        SerialPortInfo port;
        std::string stable, text;
    } cases[] = {
        {{"/dev/ttyUSB0", "FTDI FT232R USB UART, serial number A50285BI", true},
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
         "/dev/ttyUSB0 \u2014 FTDI FT232R USB UART, serial number A50285BI (by-id: "
         "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)"},
        {{"/dev/pts/3", "Simulated J3 (j3sim, process 7708)"},
         "",
         "/dev/pts/3 \u2014 Simulated J3 (j3sim, process 7708)"},
        {{"/dev/ttyS0", ""}, "", "/dev/ttyS0"},
        {{"/dev/ttyACM0", ""}, "/dev/serial/by-id/usb-Acme_CDC-if00", "/dev/ttyACM0 (by-id: usb-Acme_CDC-if00)"},
    };
    for (const Case& c : cases) EXPECT_EQ(GetPortItemText(c.port, c.stable), c.text);
}

TEST(PortPage, EachPortIsListedWithWhatItIsAndItsAdapterAsTooltip) {
    CShellFixture f;
    f.SetPorts({{"/dev/ttyUSB1", "FTDI FT232R USB UART A10K1", true},
                {"/dev/ttyUSB0", "Prolific USB-Serial", true},
                {"/dev/pts/3", "Simulated J3 (j3sim, process 7708)"}});
    f.listed.stableNames["/dev/ttyUSB1"] = "/dev/serial/by-id/usb-FTDI_A10K1-if00-port0";
    f.model->Port.Set("/dev/ttyUSB1");
    CPortPage page(*f.model, nullptr, &f.listed);
    QComboBox& list = *page.PortList();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(FromQt(list.itemText(0)), "/dev/pts/3 \u2014 Simulated J3 (j3sim, process 7708)");
    EXPECT_EQ(FromQt(list.itemText(1)), "/dev/ttyUSB0 \u2014 Prolific USB-Serial");
    EXPECT_EQ(FromQt(list.itemText(2)),
              "/dev/ttyUSB1 \u2014 FTDI FT232R USB UART A10K1 (by-id: usb-FTDI_A10K1-if00-port0)");
    EXPECT_EQ(list.itemData(1, Qt::ToolTipRole).toString(), "Prolific USB-Serial");
    EXPECT_EQ(list.itemData(2, Qt::ToolTipRole).toString(), "FTDI FT232R USB UART A10K1");
    EXPECT_EQ(list.currentIndex(), 2);
    // The field holds the port itself.
    EXPECT_EQ(list.currentText(), "/dev/ttyUSB1");
}

TEST(PortPage, ChoosingFromTheListStoresThePortAndRefreshingKeepsTheChoice) {
    CShellFixture f;
    f.SetPorts(Named({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    CPortPage page(*f.model, nullptr, &f.listed);
    CRecordingWindow portWatch;
    f.model->Port.m_subscribers.push_back(portWatch.GetHwnd());
    page.PortList()->setCurrentIndex(1);
    emit page.PortList()->activated(1);
    EXPECT_EQ(f.model->Port.Get(), "/dev/ttyUSB1");
    EXPECT_EQ(portWatch.Count(WM_PORT), 1u);

    // A new adapter appears in front; refreshing keeps the chosen port selected.
    f.SetPorts(Named({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    page.RefreshButton()->click();
    EXPECT_EQ(page.PortList()->count(), 3);
    EXPECT_EQ(page.PortList()->currentText(), "/dev/ttyUSB1");
    EXPECT_EQ(portWatch.Count(WM_PORT), 1u);  // refreshing is not a choice
}

TEST(PortPage, OpeningTheDropDownRefreshesTheList) {
    CShellFixture f;
    f.SetPorts(Named({"/dev/ttyUSB0"}));
    CPortPage page(*f.model, nullptr, &f.listed);
    page.show();
    f.SetPorts(Named({"/dev/ttyUSB0", "/dev/ttyUSB7"}));
    page.PortList()->showPopup();
    EXPECT_EQ(page.PortList()->count(), 2);
    page.PortList()->hidePopup();
}

// The page shown: subscribed as the tab view subscribes it.
struct ShownPortPage : CShellFixture {
    explicit ShownPortPage(SimDeviceOptions options = {}, SimFaultPlan faults = {}) : CShellFixture(options, faults) {
        page.PageShown();
    }
    CPortPage page{*model, nullptr, &listed};
};

TEST(PortPage, ClosePortIsEnabledExactlyWhileThePortIsOpen) {
    ShownPortPage f;
    EXPECT_FALSE(f.page.ClosePortButton()->isEnabled());
    f.model->Port.Set("sim0");
    f.page.TestButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(f.page.ClosePortButton()->isEnabled());
    f.page.ClosePortButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->PortOpen.Get(), 0);
    EXPECT_FALSE(f.page.ClosePortButton()->isEnabled());
}

// One contact run and the box it must end in. The name becomes part of the test's name, so it may
// hold only letters, digits and underscores.
struct OutcomeCase {
    const char* name;
    SimDeviceOptions options;
    SimFaultPlan faults;
    std::string text;
    UINT icon;
};

class PortPageOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(PortPageOutcome, EachContactRunEndsInABoxWithCaptionJ3Status) {
    const OutcomeCase& c = GetParam();
    ShownPortPage f(c.options, c.faults);
    EXPECT_TRUE(f.boxes.shown.empty());  // showing the page opens no box
    f.model->Port.Set("sim0");
    f.page.TestButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "J3 Status");
    EXPECT_EQ(f.boxes.shown[0].text, c.text);
    EXPECT_EQ(f.boxes.shown[0].style, c.icon);
}

SimDeviceOptions InBootLoader() {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, PortPageOutcome,
    ::testing::Values(
        OutcomeCase{"running", {}, {}, "J3 MCU revision 01.35. RS-232 speed 38400 bit/s.", MB_ICONINFORMATION},
        OutcomeCase{
            "bootLoader",
            InBootLoader(),
            {},
            "J3 waiting for firmware load. RS-232 speed 38400 bit/s.\n\n" + LoadString(IDS_BOOT_LOADER_NEXT_STEP),
            MB_ICONEXCLAMATION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortPage, UnitThatStopsAnsweringOnTheOpenPortGivesNotRespondingWithTheErrorIcon) {
    SimFaultPlan faults;
    faults.silentAfter = 9;  // answers the first contact run (=; TT0; #RVM; #RVS; five #RVF), then nothing
    ShownPortPage f({}, faults);
    f.model->Port.Set("sim0");
    f.page.TestButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    ASSERT_EQ(f.model->FpgaRevisions.Get(4), 105);
    // Reading the revisions again over the open port finds no answer.
    f.Contact().QueryRevisions();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(f.unit.device->IsSilent());
    EXPECT_NE(f.model->PortOpen.Get(), 0);
    ASSERT_EQ(f.boxes.shown.size(), 2u);
    EXPECT_EQ(f.boxes.shown[1].caption, "J3 Status");
    EXPECT_EQ(f.boxes.shown[1].text, "J3 is not responding");
    EXPECT_EQ(f.boxes.shown[1].style, MB_ICONERROR);
}

TEST(PortPage, NoBoxWhileThePortIsClosedOrThePageIsHidden) {
    ShownPortPage f;
    f.model->Port.Set("sim0");
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    f.Contact().ClosePort();  // the status falls to 0 with the port closed
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.boxes.shown.size(), 1u);
    f.page.PageHidden();
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(f.boxes.shown.size(), 1u);
    f.page.PageShown();  // the status is delivered again on subscribing, but opens no box
    EXPECT_EQ(f.boxes.shown.size(), 1u);
}

TEST(PortPage, TestCommunicationsWithoutAPortAsksForOneAndOpensTheList) {
    ShownPortPage f;
    f.page.show();
    f.page.TestButton()->click();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text, "Please choose a serial port on the Port page");
    EXPECT_EQ(f.boxes.shown[0].caption, "Select a Serial Port");
    EXPECT_EQ(f.boxes.shown[0].style, MB_ICONERROR);
    EXPECT_TRUE(f.page.PortList()->view()->isVisible());
    EXPECT_EQ(f.model->PortOpen.Get(), 0);
    f.page.PortList()->hidePopup();
}

TEST(PortPage, PortChangedElsewhereSelectsItsItem) {
    ShownPortPage f;
    f.SetPorts(Named({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    f.page.RefreshPortList();
    f.model->Port.Set("/dev/ttyusb1");
    EXPECT_EQ(f.page.PortList()->currentText(), "/dev/ttyUSB1");
    f.model->Port.Set("/dev/pts/9");  // given on the command line, not in the list
    EXPECT_EQ(f.page.PortList()->currentIndex(), -1);
    EXPECT_EQ(f.page.PortList()->currentText(), "/dev/pts/9");
}

TEST(PortSelection, PortsThatComeAndGoAreNamedByKind) {
    const std::vector<SerialPortInfo> before{{"/dev/ttyUSB0", "FTDI", true}, {"/dev/pts/3", "Simulated J3"}};
    const std::vector<SerialPortInfo> after{
        {"/dev/ttyUSB1", "Prolific", true}, {"/dev/pts/3", "Simulated J3"}, {"/dev/pts/5", "Simulated J3"}};
    EXPECT_EQ(
        DescribePortChanges(before, after),
        (std::vector<std::string>{"USB serial adapter unplugged: /dev/ttyUSB0",
                                  "USB serial adapter plugged in: /dev/ttyUSB1", "Serial port appeared: /dev/pts/5"}));
    EXPECT_EQ(
        DescribePortChanges(after, before),
        (std::vector<std::string>{"USB serial adapter unplugged: /dev/ttyUSB1", "Serial port went away: /dev/pts/5",
                                  "USB serial adapter plugged in: /dev/ttyUSB0"}));
    EXPECT_TRUE(DescribePortChanges(before, before).empty());
}

// A change in a watched folder (udev's node, a simulator's advert) brings the list up to date
// without a click, keeps the choice and says what came.
TEST(PortPage, ListFollowsAWatchedFolderWithoutAClick) {
    CShellFixture f;
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    f.listed.folders = {FromQt(dev.path())};
    f.SetPorts(Named({"/dev/ttyUSB0"}));
    f.model->Port.Set("/dev/ttyUSB0");
    CPortPage page(*f.model, nullptr, &f.listed);
    SetParent(page.GetHwnd(), f.frame.GetHwnd());
    ASSERT_EQ(page.PortList()->count(), 1);

    f.SetPorts({{"/dev/ttyUSB0", {}, true}, {"/dev/ttyUSB1", "Prolific USB-Serial", true}});
    QFile node(QDir(dev.path()).filePath("ttyUSB1"));
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 2; }, 5000)) << "the list did not follow";
    EXPECT_EQ(page.PortList()->currentText(), "/dev/ttyUSB0");
    ASSERT_FALSE(f.frame.log.empty());
    EXPECT_EQ(f.frame.log.back(), "USB serial adapter plugged in: /dev/ttyUSB1");

    // A folder made later (the first simulator's advert folder) is watched once it is there.
    const QString later = QDir(dev.path()).filePath("j3sim");
    f.listed.folders.push_back(FromQt(later));
    page.RefreshPortList();
    ASSERT_TRUE(QDir().mkdir(later));
    f.SetPorts({{"/dev/ttyUSB0", {}, true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 1; }, 5000));
    EXPECT_EQ(f.frame.log.back(), "USB serial adapter unplugged: /dev/ttyUSB1");
    f.SetPorts({{"/dev/ttyUSB0", {}, true}, {"/dev/pts/7", "Simulated J3"}});
    QFile advert(QDir(later).filePath("7708"));
    ASSERT_TRUE(advert.open(QIODevice::WriteOnly));
    advert.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 2; }, 5000)) << "new folder not watched";
    EXPECT_EQ(f.frame.log.back(), "Serial port appeared: /dev/pts/7");
    // None of it was about our port: the status line was left to others.
    EXPECT_TRUE(f.frame.status.empty()) << f.frame.status.front();
}

// The status line holds the job's line or our port's (its loss): the watch's news of other
// ports goes to the log, and so does our port's going (its loss was told). Our port coming
// back while nothing runs is told, and the field shows it again.
TEST(PortPage, PortWatchLeavesTheStatusLineToOurPortAndTheJob) {
    CShellFixture f;
    QTemporaryDir dev;
    ASSERT_TRUE(dev.isValid());
    f.listed.folders = {FromQt(dev.path())};
    f.SetPorts({{"/dev/pts/1", "Simulated J3"}});
    f.model->Port.Set("/dev/pts/1");
    CPortPage page(*f.model, nullptr, &f.listed);
    SetParent(page.GetHwnd(), f.frame.GetHwnd());
    int touched = 0;
    const auto change = [&](std::vector<SerialPortInfo> ports) {
        f.SetPorts(std::move(ports));
        QFile node(QDir(dev.path()).filePath(QString::number(++touched)));
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        node.close();
    };
    const auto last = [](const std::vector<std::string>& lines) { return lines.empty() ? "" : lines.back(); };
    const auto waitForCount = [&](int count) {
        return QTest::qWaitFor([&] { return page.PortList()->count() == count; }, 5000);
    };

    change({});
    ASSERT_TRUE(waitForCount(0));
    EXPECT_TRUE(f.frame.status.empty()) << last(f.frame.status);
    EXPECT_EQ(f.frame.log, std::vector<std::string>{"Serial port went away: /dev/pts/1"});
    EXPECT_EQ(FromQt(page.PortList()->currentText()), "/dev/pts/1");  // still the port in use

    change({{"/dev/pts/1", "Simulated J3"}, {"/dev/pts/32", "Simulated J3"}});
    ASSERT_TRUE(waitForCount(2));
    EXPECT_EQ(f.frame.status, std::vector<std::string>{"Serial port appeared: /dev/pts/1"});
    EXPECT_EQ(last(f.frame.log), "Serial port appeared: /dev/pts/32");
    EXPECT_EQ(page.PortList()->currentIndex(), 0);

    change({{"/dev/pts/1", "Simulated J3"}});
    ASSERT_TRUE(waitForCount(1));
    EXPECT_EQ(f.frame.status.size(), 1u) << last(f.frame.status);
    EXPECT_EQ(last(f.frame.log), "Serial port went away: /dev/pts/32");
}

TEST(PortSelection, OnlyOurPortComingBackWhileNothingRunsIsStatusLineNews) {
    SimFaultPlan silent;
    silent.silentAfter = 0;
    CShellFixture f({}, silent);
    f.model->Port.Set("sim0");
    struct Case {
        PortChange change;
        bool busy, news;
    } cases[] = {
        {{"sim0", true, "Serial port appeared: sim0"}, false, true},
        {{"sim0", true, "Serial port appeared: sim0"}, true, false},  // a job's line stays
        {{"sim0", false, "Serial port went away: sim0"}, false, false},
        {{"/dev/pts/32", true, "Serial port appeared: /dev/pts/32"}, false, false},
        {{"/dev/pts/32", false, "Serial port went away: /dev/pts/32"}, true, false},
    };
    for (const Case& c : cases) {
        if (c.busy) f.Contact().Connect();  // searches for the silent unit until closed
        ASSERT_EQ(f.model->IsIdle() == FALSE, c.busy);
        EXPECT_EQ(IsStatusLineNews(c.change, *f.model), c.news) << c.change.line << (c.busy ? " (busy)" : "");
        if (c.busy) f.Contact().ClosePort();
    }
}

// Find J3 asks every listed port at once and chooses the one where the unit answers; a port
// that cannot be opened is named with the reason.
TEST(PortPage, FindJ3ChoosesThePortWhereTheUnitAnswers) {
    ShownPortPage f;
    SetParent(f.page.GetHwnd(), f.frame.GetHwnd());
    f.SetPorts(Named({"sim9", "sim0", "sim1"}));
    f.page.RefreshPortList();
    f.page.FindButton()->click();
    ASSERT_TRUE(f.loop.RunUntil([&] { return !f.page.IsFinding(); }, 120000));
    EXPECT_EQ(f.model->Port.Get(), "sim0");
    EXPECT_EQ(f.page.PortList()->currentText(), "sim0");
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_NE(f.model->PortOpen.Get(), 0);
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_NE(std::find(f.frame.status.begin(), f.frame.status.end(), "J3 found on sim0"), f.frame.status.end());
    // The contact run on the chosen port ends in its usual box, and no other box came.
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "J3 Status");
}

// Find J3 finding the unit on the port already chosen: the frame follows the setting and
// contacts it once. The page connected a second time, which closed the port and started again.
TEST(PortPage, FindJ3OnThePortInUseContactsItOnce) {
    ShownPortPage f;
    SetParent(f.page.GetHwnd(), f.frame.GetHwnd());
    f.frame.FollowPort();
    f.SetPorts(Named({"sim9", "sim0"}));
    f.page.RefreshPortList();
    f.model->Port.Set("sim0");
    ASSERT_TRUE(f.RunUntilIdle());
    f.frame.shown.clear();
    f.page.FindJ3();
    ASSERT_TRUE(f.loop.RunUntil([&] { return !f.page.IsFinding(); }, 120000));
    ASSERT_TRUE(f.RunUntilIdle());
    const auto& shown = f.frame.shown;
    const auto found = std::find(shown.begin(), shown.end(), "J3 found on sim0");
    ASSERT_NE(found, shown.end());
    const auto attempts = std::count_if(
        found, shown.end(), [](const std::string& line) { return line.rfind("Attempting to contact", 0) == 0; });
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(std::count(found, shown.end(), "Serial Port is closed"), 0);
    EXPECT_EQ(shown.back().rfind("J3 MCU revision 01.35", 0), 0u) << shown.back();
}

TEST(PortPage, FindJ3WithNoUnitSaysWhatEachPortDid) {
    SimFaultPlan faults;
    faults.silentAfter = 0;
    ShownPortPage f({}, faults);
    f.SetPorts(Named({"sim0", "simX"}));
    f.page.RefreshPortList();
    f.page.FindJ3();
    ASSERT_TRUE(f.loop.RunUntil([&] { return !f.page.IsFinding(); }, 120000));
    EXPECT_EQ(f.model->Port.Get(), "");
    EXPECT_EQ(f.model->PortOpen.Get(), 0);
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].caption, "Find J3");
    EXPECT_EQ(f.boxes.shown[0].style, MB_ICONEXCLAMATION);
    const std::string& text = f.boxes.shown[0].text;
    EXPECT_EQ(text.rfind(LoadString(IDS_FIND_J3_NONE), 0), 0u) << text;
    EXPECT_NE(text.find("sim0: nothing answered"), std::string::npos) << text;
    EXPECT_NE(text.find("simX: could not be opened: " + GetErrorText(ENOENT) + " (ENOENT)"), std::string::npos) << text;
}

TEST(PortPage, FirstStartWithNoPortOffersFindJ3) {
    ShownPortPage f;
    f.boxes.answers = {IDNO};
    f.page.OfferFindJ3();
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    EXPECT_EQ(f.boxes.shown[0].text, LoadString(IDS_FIND_J3_OFFER));
    EXPECT_EQ(f.boxes.shown[0].style, MB_ICONQUESTION | MB_YESNO);
    EXPECT_FALSE(f.page.IsFinding());
    f.boxes.answers = {IDYES};
    f.page.OfferFindJ3();
    ASSERT_TRUE(f.loop.RunUntil([&] { return !f.page.IsFinding(); }, 120000));
    EXPECT_EQ(f.model->Port.Get(), "sim0");
    // With a port chosen nothing is offered.
    const size_t shown = f.boxes.shown.size();
    f.page.OfferFindJ3();
    EXPECT_EQ(f.boxes.shown.size(), shown);
}

// A port typed into the field is what Test Communications (or Return) uses: it is checked,
// then stored as a choice is, and nothing under the field still names the port it replaced.
struct TypedPortPage : ShownPortPage {
    TypedPortPage() {
        frame.FollowPort();
        SetPorts({{"/dev/ttyUSB0", "Prolific USB-Serial", true}, {"sim1", "another"}});
        listed.present = {"sim0"};
        page.RefreshPortList();
        page.show();
        SetParent(page.GetHwnd(), frame.GetHwnd());
        model->PortOpen.m_subscribers.push_back(portOpens.GetHwnd());
    }
    void Type(const char* text) {
        QLineEdit* field = page.PortList()->lineEdit();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    std::string Shown() { return FromQt(page.PortList()->currentText()); }
    // The texts of the page's labels, the description under the field among them.
    bool Describes(const std::string& text) {
        const QList<QLabel*> labels = page.findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(), [&](QLabel* l) { return FromQt(l->text()) == text; });
    }
    CRecordingWindow portOpens;  // every PortOpen change: an open or close of the port
};

TEST(PortPage, ATypedPortIsUsedOnReturnAndStoredAsAChoice) {
    TypedPortPage f;
    f.model->Port.Set("/dev/ttyUSB0");
    ASSERT_EQ(f.Shown(), "/dev/ttyUSB0");
    ASSERT_TRUE(f.Describes("Prolific USB-Serial"));
    f.Type("sim0");
    EXPECT_EQ(f.model->Port.Get(), "/dev/ttyUSB0");  // typing alone uses nothing
    EXPECT_FALSE(f.Describes("Prolific USB-Serial")) << "the old port is still described";
    const size_t boxes = f.boxes.shown.size();
    QTest::keyClick(f.page.PortList()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(f.model->Port.Get(), "sim0");
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->m_port.GetPortName(), "sim0");
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(f.Shown(), "sim0");
    ASSERT_EQ(f.boxes.shown.size(), boxes + 1);
    EXPECT_EQ(f.boxes.shown.back().caption, "J3 Status");

    // A listed name typed in any case is that item, chosen.
    f.Type("SIM1");
    f.page.TestButton()->click();
    EXPECT_EQ(f.model->Port.Get(), "sim1");
    EXPECT_EQ(f.page.PortList()->currentIndex(), 1);
    EXPECT_EQ(f.Shown(), "sim1");

    // Typing that is left unused when the page is left is given up.
    f.Type("/dev/ttyS3");
    f.page.PageHidden();
    EXPECT_EQ(f.Shown(), "sim1");
    EXPECT_TRUE(f.Describes("another"));
    EXPECT_EQ(f.model->Port.Get(), "sim1");
}

TEST(PortPage, ReturnInTheFieldTestsTheStoredPort) {
    TypedPortPage f;
    f.model->Port.Set("sim0");
    const size_t opens = f.portOpens.Count(WM_PORT_OPEN);
    QTest::keyClick(f.page.PortList()->lineEdit(), Qt::Key_Return);
    EXPECT_GT(f.portOpens.Count(WM_PORT_OPEN), opens) << "Return did not test communications";
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
}

// Nothing talks to a port the field does not show: a typed port that is not there, and an
// emptied field, leave the open port alone.
TEST(PortPage, ATypedPortThatIsNotThereOrAnEmptiedFieldUsesNoPort) {
    TypedPortPage f;
    f.model->Port.Set("sim0");
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_NE(f.model->PortOpen.Get(), 0);
    const size_t opens = f.portOpens.Count(WM_PORT_OPEN);
    const size_t boxes = f.boxes.shown.size();

    f.Type("/dev/ttyUSB9");
    f.page.TestButton()->click();
    ASSERT_EQ(f.boxes.shown.size(), boxes + 1);
    EXPECT_EQ(f.boxes.shown.back().caption, "Serial Port Error");
    EXPECT_EQ(f.boxes.shown.back().style, MB_ICONERROR | MB_OK);
    EXPECT_EQ(f.boxes.shown.back().text.rfind("/dev/ttyUSB9 is not there (unplugged?)", 0), 0u)
        << f.boxes.shown.back().text;
    EXPECT_EQ(f.model->Port.Get(), "sim0");
    EXPECT_EQ(f.Shown(), "sim0");  // back to the port in use

    f.Type("");
    f.page.TestButton()->click();
    ASSERT_EQ(f.boxes.shown.size(), boxes + 2);
    EXPECT_EQ(f.boxes.shown.back().text, "Please choose a serial port on the Port page");
    f.page.PortList()->hidePopup();
    EXPECT_EQ(f.model->Port.Get(), "sim0");
    EXPECT_EQ(f.portOpens.Count(WM_PORT_OPEN), opens) << "a port was opened or closed";
    EXPECT_NE(f.model->PortOpen.Get(), 0);
}

// j3sim restarted on the same path: the field keeps showing the stored port while it is gone,
// says so, and selects it again once it is back.
TEST(PortPage, AStoredPortThatGoesAndComesBackOnTheSamePathIsShownAgain) {
    TypedPortPage f;
    f.SetPorts({{"/dev/pts/1", "Simulated J3 (j3sim, process 7)"}, {"/dev/pts/2", "Simulated J3"}});
    f.page.RefreshPortList();
    f.model->Port.Set("/dev/pts/1");
    f.SetPorts({{"/dev/pts/2", "Simulated J3"}});
    f.page.RefreshPortList();
    EXPECT_EQ(f.Shown(), "/dev/pts/1");
    EXPECT_TRUE(f.Describes("Not there now (unplugged?)"));
    // Testing it now says what is wrong, in the box.
    f.page.TestButton()->click();
    ASSERT_FALSE(f.boxes.shown.empty());
    EXPECT_EQ(f.boxes.shown.back().caption, "Serial Port Error");
    EXPECT_EQ(f.boxes.shown.back().text.rfind("/dev/pts/1 is not there (unplugged?)", 0), 0u)
        << f.boxes.shown.back().text;

    f.SetPorts({{"/dev/pts/1", "Simulated J3 (j3sim, process 8)"}, {"/dev/pts/2", "Simulated J3"}});
    f.page.RefreshPortList();
    EXPECT_EQ(f.page.PortList()->currentIndex(), 0);
    EXPECT_EQ(f.Shown(), "/dev/pts/1");
    EXPECT_TRUE(f.Describes("Simulated J3 (j3sim, process 8)"));
    EXPECT_EQ(f.model->Port.Get(), "/dev/pts/1");
}

// A port the user may not open: the whole advice is in the "Serial Port Error" box, not only on
// the one-line status bar.
TEST(PortPage, APortThatMayNotBeOpenedIsExplainedInABox) {
    TypedPortPage f;
    CScriptedLinkFactory refusing;
    refusing.openError = EACCES;
    f.model->m_port.SetLinkFactory(&refusing);
    f.SetPorts({{"ttyJ3NOSUCH0", "USB serial", true}});
    f.page.RefreshPortList();
    f.page.PortList()->setCurrentIndex(0);
    emit f.page.PortList()->activated(0);  // chosen: the frame connects
    ASSERT_FALSE(refusing.opened.empty());
    ASSERT_FALSE(f.boxes.shown.empty());
    const auto box = f.boxes.shown.back();  // a copy: more boxes follow
    EXPECT_EQ(box.caption, "Serial Port Error");
    EXPECT_EQ(box.text, DescribeOpenError(EACCES, "ttyJ3NOSUCH0"));
    EXPECT_NE(box.text.find("usermod -aG dialout"), std::string::npos) << box.text;
    EXPECT_EQ(f.frame.status.back(), box.text);
    const size_t shown = f.boxes.shown.size();
    f.page.TestButton()->click();
    EXPECT_EQ(f.boxes.shown.size(), shown + 1);
    EXPECT_EQ(f.boxes.shown.back().text, box.text);
    f.model->m_port.SetLinkFactory(f.unit.tap.get());
}

}  // namespace

namespace {

// The page in a window of its own that has the focus, as the desktop shows it.
struct ActivePortPage : ShownPortPage {
    explicit ActivePortPage(SimDeviceOptions options = {}) : ShownPortPage(options) {
        page.show();
        page.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&page));
    }
    bool Asking() const { return page.UnitSerialField()->isVisibleTo(&page); }
    bool Shown() const { return page.UnitSerialText()->isVisibleTo(&page); }
    void TestCommunications() {
        page.TestButton()->click();
        ASSERT_TRUE(RunUntilIdle());
    }
    // As a barcode scanner gives it: the digits as keys, then Return.
    void Scan(const char* text) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(text));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
};

}  // namespace

TEST(PortPageUnitSerial, FieldComesUpFocusedAfterTheContactAndAScanGivesTheNumber) {
    ActivePortPage f;
    EXPECT_FALSE(f.Asking()) << "no unit yet";
    f.model->Port.Set("sim0");
    f.TestCommunications();
    ASSERT_EQ(f.boxes.shown.size(), 1u);  // the contact's box comes first
    ASSERT_TRUE(f.Asking());
    EXPECT_EQ(QApplication::focusWidget(), f.page.UnitSerialField()) << "a scan goes straight into the field";
    f.Scan("01234");
    EXPECT_EQ(f.model->SerialNumber.Get(), 1234);
    EXPECT_FALSE(f.Asking());
    ASSERT_TRUE(f.Shown());
    EXPECT_EQ(f.page.UnitSerialText()->text(), "01234");

    // The same unit, talked to again: never asked again.
    f.TestCommunications();
    EXPECT_EQ(f.boxes.shown.size(), 2u);
    EXPECT_FALSE(f.Asking());
    EXPECT_EQ(f.model->SerialNumber.Get(), 1234);
    EXPECT_EQ(f.page.UnitSerialText()->text(), "01234");
}

TEST(PortPageUnitSerial, ANumberGivenWrongIsChangedAndTheNewOneIsKept) {
    ActivePortPage f;
    f.model->Port.Set("sim0");
    f.TestCommunications();
    f.Scan("01243");
    ASSERT_TRUE(f.page.UnitSerialChangeButton()->isVisibleTo(&f.page));
    f.page.UnitSerialChangeButton()->click();
    EXPECT_EQ(f.model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
    ASSERT_TRUE(f.Asking());
    EXPECT_EQ(QApplication::focusWidget(), f.page.UnitSerialField());
    f.Scan("01234");
    EXPECT_EQ(f.model->SerialNumber.Get(), 1234);
    f.TestCommunications();
    EXPECT_EQ(f.model->SerialNumber.Get(), 1234) << "the new number is the unit's";
    EXPECT_FALSE(f.Asking());
}

TEST(PortPageUnitSerial, AValueThatIsNoSerialNumberIsNamedAndTheNextScanReplacesIt) {
    ActivePortPage f;
    f.model->Port.Set("sim0");
    f.TestCommunications();
    ASSERT_TRUE(f.Asking());
    f.Scan("70000");
    EXPECT_EQ(f.model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
    EXPECT_TRUE(f.Asking());
    EXPECT_EQ(FromQt(f.page.UnitSerialHint()->text()), DescribeBadUnitSerial("70000"));
    f.Scan("05678");
    EXPECT_EQ(f.model->SerialNumber.Get(), 5678);
}

// The number belongs to the unit on the port: whatever may bring another one forgets it, and
// the next J3 found is asked for again.
TEST(PortPageUnitSerial, NumberIsForgottenWhenThePortClosesTheUnitIsLostOrAnotherDeviceAnswers) {
    struct Case {
        const char* what;
        std::function<void(ActivePortPage&)> event;
    } cases[] = {
        {"Close Port",
         [](ActivePortPage& f) {
             f.page.ClosePortButton()->click();
             ASSERT_TRUE(f.RunUntilIdle());
         }},
        {"unit lost",
         [](ActivePortPage& f) {
             f.unit.device->HangUp();
             ASSERT_TRUE(f.loop.RunUntil([&] { return f.model->PortOpen.Get() == 0; }, 10000));
         }},
        {"another device",
         [](ActivePortPage& f) {
             f.model->ClosePort();  // below the page: as a swapped cable leaves the port
             SimDeviceOptions other;
             other.identity = "JV3";
             f.unit.Build(other, {}, {});
             f.unit.PlugInto(*f.model);
             f.Contact().Connect();
             ASSERT_TRUE(f.RunUntilIdle());
             EXPECT_EQ(f.model->Device.Get(), CModelBase::JV3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActivePortPage f;
        f.model->Port.Set("sim0");
        f.TestCommunications();
        f.Scan("01234");
        ASSERT_TRUE(f.Shown());
        c.event(f);
        EXPECT_EQ(f.model->SerialNumber.Get(), SERIAL_NUMBER_UNKNOWN);
        EXPECT_FALSE(f.Asking()) << "no J3 to ask about";
        EXPECT_FALSE(f.Shown());
        f.model->ClosePort();
        f.unit.Build({}, {}, {});
        f.unit.PlugInto(*f.model);
        f.TestCommunications();
        EXPECT_TRUE(f.Asking()) << "the J3 found next is asked about";
        EXPECT_EQ(QApplication::focusWidget(), f.page.UnitSerialField());
    }
}
