#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QPushButton>

#include "ShellFixture.h"
#include "frontend/PortSelection.h"
#include "support/ParamName.h"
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
    f.model->Port.m_value = c.stored;
    CRecordingWindow portWatch;
    f.model->Port.m_subscribers.push_back(portWatch.GetHwnd());
    CPortPage page(*f.model);
    EXPECT_EQ(FromQt(page.PortList()->currentText()), c.selected);
    EXPECT_EQ(f.model->Port.m_value, c.selected.empty() ? "" : c.stored);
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
                                           SelectionCase{Named({"/dev/ttyUSB0"}), "", ""}),
                         [](const auto& info) {
                             const SelectionCase& c = info.param;
                             return std::to_string(info.index) + "_" +
                                    ParamName("Stored " + (c.stored.empty() ? "nothing" : c.stored) + " selects " +
                                              (c.selected.empty() ? "nothing" : c.selected));
                         });

TEST(PortSelection, ListIsSortedIgnoringLetterCase) {
    const auto sorted = SortPortList(Named({"COM3", "com2", "COM10", "COM1", "/dev/ttyS0"}));
    std::vector<std::string> names;
    for (const auto& p : sorted) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyS0", "COM1", "COM10", "com2", "COM3"}));
    EXPECT_EQ(FindPortItem(sorted, "COM"), 1);
    EXPECT_EQ(FindPortItem(sorted, "COM4"), -1);
    EXPECT_EQ(FindPortItem(sorted, ""), -1);
}

TEST(PortPage, EachPortCarriesItsAdapterAsTooltip) {
    CShellFixture f;
    f.SetPorts({{"/dev/ttyUSB1", "FTDI FT232R USB UART A10K1"}, {"/dev/ttyUSB0", "Prolific USB-Serial"}});
    f.model->Port.m_value = "/dev/ttyUSB1";
    CPortPage page(*f.model);
    QComboBox& list = *page.PortList();
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemText(0), "/dev/ttyUSB0");
    EXPECT_EQ(list.itemData(0, Qt::ToolTipRole).toString(), "Prolific USB-Serial");
    EXPECT_EQ(list.itemData(1, Qt::ToolTipRole).toString(), "FTDI FT232R USB UART A10K1");
    EXPECT_EQ(list.currentIndex(), 1);
}

TEST(PortPage, ChoosingFromTheListStoresThePortAndRefreshingKeepsTheChoice) {
    CShellFixture f;
    f.SetPorts(Named({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    CPortPage page(*f.model);
    CRecordingWindow portWatch;
    f.model->Port.m_subscribers.push_back(portWatch.GetHwnd());
    page.PortList()->setCurrentIndex(1);
    emit page.PortList()->activated(1);
    EXPECT_EQ(f.model->Port.m_value, "/dev/ttyUSB1");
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
    CPortPage page(*f.model);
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
    CPortPage page{*model};
};

TEST(PortPage, ClosePortIsEnabledExactlyWhileThePortIsOpen) {
    ShownPortPage f;
    EXPECT_FALSE(f.page.ClosePortButton()->isEnabled());
    f.model->Port.m_value = "sim0";
    f.page.TestButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(f.page.ClosePortButton()->isEnabled());
    f.page.ClosePortButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->PortOpen.m_value, 0);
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
    f.model->Port.m_value = "sim0";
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
        OutcomeCase{"bootLoader",
                    InBootLoader(),
                    {},
                    "J3 waiting for firmware load. RS-232 speed 38400 bit/s.",
                    MB_ICONEXCLAMATION}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortPage, UnitThatStopsAnsweringOnTheOpenPortGivesNotRespondingWithTheErrorIcon) {
    SimFaultPlan faults;
    faults.silentAfter = 9;  // answers the first contact run (=; TT0; #RVM; #RVS; five #RVF), then nothing
    ShownPortPage f({}, faults);
    f.model->Port.m_value = "sim0";
    f.page.TestButton()->click();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    ASSERT_EQ(f.model->FpgaRevisions.m_values[4], 105);
    // Reading the revisions again over the open port finds no answer.
    f.Contact().QueryRevisions();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_TRUE(f.device->IsSilent());
    EXPECT_NE(f.model->PortOpen.m_value, 0);
    ASSERT_EQ(f.boxes.shown.size(), 2u);
    EXPECT_EQ(f.boxes.shown[1].caption, "J3 Status");
    EXPECT_EQ(f.boxes.shown[1].text, "J3 is not responding");
    EXPECT_EQ(f.boxes.shown[1].style, MB_ICONERROR);
}

TEST(PortPage, NoBoxWhileThePortIsClosedOrThePageIsHidden) {
    ShownPortPage f;
    f.model->Port.m_value = "sim0";
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    ASSERT_EQ(f.boxes.shown.size(), 1u);
    f.Contact().ClosePort();  // the status falls to 0 with the port closed
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.boxes.shown.size(), 1u);
    f.page.PageHidden();
    f.Contact().Connect();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(f.model->FirmwareStatus.m_value, CModelBase::FIRMWARE_RUNNING);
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
    EXPECT_EQ(f.model->PortOpen.m_value, 0);
    f.page.PortList()->hidePopup();
}

TEST(PortPage, PortChangedElsewhereSelectsItsItem) {
    ShownPortPage f;
    f.SetPorts(Named({"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    f.page.RefreshPortList();
    f.model->Port.m_value = "/dev/ttyusb1";
    f.model->Port.Fire();
    EXPECT_EQ(f.page.PortList()->currentText(), "/dev/ttyUSB1");
    f.model->Port.m_value = "/dev/pts/9";  // given on the command line, not in the list
    f.model->Port.Fire();
    EXPECT_EQ(f.page.PortList()->currentIndex(), -1);
    EXPECT_EQ(f.page.PortList()->currentText(), "/dev/pts/9");
}

}  // namespace
