#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>

#include "ShellFixture.h"
#include "frontend/PortSelection.h"
#include "frontend/PortSource.h"
#include "support/ParamName.h"
#include "text/ErrorText.h"
#include "text/StringTable.h"
#include "ui/PortPage.h"
#include "ui/QtText.h"

namespace {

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
    ASSERT_FALSE(f.frame.status.empty());
    EXPECT_EQ(f.frame.status.back(), "USB serial adapter plugged in: /dev/ttyUSB1");

    // A folder made later (the first simulator's advert folder) is watched once it is there.
    const QString later = QDir(dev.path()).filePath("j3sim");
    f.listed.folders.push_back(FromQt(later));
    page.RefreshPortList();
    ASSERT_TRUE(QDir().mkdir(later));
    f.SetPorts({{"/dev/ttyUSB0", {}, true}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 1; }, 5000));
    EXPECT_EQ(f.frame.status.back(), "USB serial adapter unplugged: /dev/ttyUSB1");
    f.SetPorts({{"/dev/ttyUSB0", {}, true}, {"/dev/pts/7", "Simulated J3"}});
    QFile advert(QDir(later).filePath("7708"));
    ASSERT_TRUE(advert.open(QIODevice::WriteOnly));
    advert.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.PortList()->count() == 2; }, 5000)) << "new folder not watched";
    EXPECT_EQ(f.frame.status.back(), "Serial port appeared: /dev/pts/7");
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
    EXPECT_NE(text.find("simX: could not be opened (" + GetErrorText(ENOENT) + ")"), std::string::npos) << text;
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

}  // namespace
