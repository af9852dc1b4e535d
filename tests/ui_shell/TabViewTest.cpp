#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "TestPage.h"
#include "support/ParamName.h"
#include "ui/PortPage.h"
#include "ui/TabView.h"

namespace {

struct StartCase {
    std::string port;
    int activePage;
    bool firmwarePageExists;
    int start;
};

class StartPageRule : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartPageRule, ActivePageOnlyWithAPortAndAnExistingPage) {
    const StartCase& c = GetParam();
    // Page 0 is there in each case and pages 2 to 4 never are, so page 1 is the only other page a
    // case can start on.
    std::array<bool, CTabView::PAGE_COUNT> exists{true, c.firmwarePageExists, false, false, false};
    EXPECT_EQ(CTabView::ChooseStartPage(c.port, c.activePage, exists), c.start);
}

// Page 1 wins only with a port and with the page present. -1 lies outside the array, so the rule
// has to check the range before it looks a page up; 2 is in range but absent and gives 0 too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartPageRule,
    ::testing::Values(StartCase{"", 1, true, 0}, StartCase{"/dev/ttyUSB0", 1, true, 1},
                      StartCase{"/dev/ttyUSB0", 7, true, 0}, StartCase{"/dev/ttyUSB0", -1, true, 0},
                      StartCase{"/dev/ttyUSB0", 5, true, 0}, StartCase{"/dev/ttyUSB0", 1, false, 0},
                      StartCase{"/dev/ttyUSB0", 2, true, 0}),
    [](const auto& info) {
        const StartCase& c = info.param;
        // Test names must be unique: without "Minus", the cases for pages 1 and -1 would both end
        // in Page1.
        return ParamName((c.port.empty() ? "NoPort" : c.port) + " Page" + (c.activePage < 0 ? "Minus" : "") +
                         std::to_string(std::abs(c.activePage)) + (c.firmwarePageExists ? "" : " NoFirmwarePage"));
    });

// A test's view and pages are locals of its body, so they are destroyed before the window and the
// model they refer to.
struct TabViewTest : ::testing::Test {
    CShellFixture f;
    CRecordingWindow frame;
};

TEST_F(TabViewTest, PagesStandInPageOrderAndAbsentPagesHaveNoTab) {
    CTabView view(*f.model, frame.GetHwnd(), nullptr, {&f.listed, nullptr, true});
    ASSERT_NE(view.Page(CTabView::PORT_PAGE), nullptr);
    EXPECT_EQ(view.tabText(0), "Port");
    // Stand-ins at indexes 3 and 1 land in page order, whatever order they come in.
    auto* tester = new CTestPage(*f.model, "Command Tester");
    auto* firmware = new CTestPage(*f.model, "Firmware");
    view.InsertPage(CTabView::COMMAND_TESTER_PAGE, tester);
    view.InsertPage(CTabView::FIRMWARE_PAGE, firmware);
    ASSERT_EQ(view.count(), 3);
    EXPECT_EQ(view.tabText(1), "Firmware");
    // Tabs close up over absent pages: Command Tester is page 3 but stands at tab 2, because page
    // 2 is missing.
    EXPECT_EQ(view.tabText(2), "Command Tester");
    EXPECT_EQ(view.Page(CTabView::CONFIGURATION_PAGE), nullptr);
    EXPECT_FALSE(view.SelectPage(CTabView::CONFIGURATION_PAGE));
    // A page's window reports to the frame.
    EXPECT_EQ(GetParent(firmware->GetHwnd()), frame.GetHwnd());
    EXPECT_EQ(GetParent(view.Page(0)->GetHwnd()), frame.GetHwnd());
    EXPECT_EQ(view.CurrentPage(), nullptr);  // nothing is shown before a page is selected
}

TEST_F(TabViewTest, ShownPageIsSubscribedAndHiddenPageIsNot) {
    CTabView view(*f.model, frame.GetHwnd(), nullptr, {&f.listed, nullptr, true});
    auto* page = new CTestPage(*f.model, "Firmware");
    view.InsertPage(CTabView::FIRMWARE_PAGE, page);
    f.model->Port.Set("sim0");
    f.model->ActivePage.Set(CTabView::FIRMWARE_PAGE);
    view.SelectStartPage();
    EXPECT_EQ(view.CurrentPage(), page);
    // Each watched value delivered its message on subscribing, then the page was told.
    EXPECT_EQ(page->events, (std::vector<std::string>{"msg:123", "msg:120", "shown"}));
    EXPECT_TRUE(f.model->Trace.IsSubscribed(page->GetHwnd()));

    view.setCurrentIndex(0);  // the user picks the Port tab
    EXPECT_EQ(view.CurrentPageIndex(), CTabView::PORT_PAGE);
    EXPECT_EQ(page->events.back(), "hidden");
    EXPECT_FALSE(f.model->Trace.IsSubscribed(page->GetHwnd()));
    EXPECT_TRUE(f.model->PortOpen.IsSubscribed(view.Page(0)->GetHwnd()));
    // Fired after the page was hidden: the count stays at the one message that came on
    // subscribing.
    f.model->Trace.Fire();
    EXPECT_EQ(page->Count("msg:123"), 1u);
    EXPECT_EQ(view.PageIndexToStore(), CTabView::PORT_PAGE);
}

TEST_F(TabViewTest, StoredPageThatDoesNotExistYetIsKeptUntilThePageChanges) {
    f.model->Port.Set("sim0");
    f.model->ActivePage.Set(CTabView::CAPTURE_IMAGE_PAGE);
    CTabView view(*f.model, frame.GetHwnd(), nullptr, {&f.listed, nullptr, true});
    auto* firmware = new CTestPage(*f.model, "Firmware");
    view.InsertPage(CTabView::FIRMWARE_PAGE, firmware);
    view.SelectStartPage();
    EXPECT_EQ(view.CurrentPageIndex(), CTabView::PORT_PAGE);
    // Falling back to the Port page must not overwrite the wanted page, so the index shown and the
    // index to store differ here.
    EXPECT_EQ(view.PageIndexToStore(), CTabView::CAPTURE_IMAGE_PAGE);
    view.SelectPage(CTabView::FIRMWARE_PAGE);
    EXPECT_EQ(view.PageIndexToStore(), CTabView::FIRMWARE_PAGE);
}

TEST_F(TabViewTest, OutOfRangeActivePageIsNotKept) {
    f.model->Port.Set("sim0");
    f.model->ActivePage.Set(7);
    CTabView view(*f.model, frame.GetHwnd(), nullptr, {&f.listed});
    view.SelectStartPage();
    EXPECT_EQ(view.CurrentPageIndex(), CTabView::PORT_PAGE);
    EXPECT_EQ(view.PageIndexToStore(), CTabView::PORT_PAGE);
}

TEST_F(TabViewTest, PageMessagesReachTheirHooks) {
    CTestPage page(*f.model, "Test");
    page.PageShown();
    // Drops the subscription messages and "shown", so that the comparison below sees only what is
    // sent here.
    page.events.clear();
    SendTextMessage(page.GetHwnd(), WM_PAGE_LOG, "12:00:00 line");
    // The same message with a string id in place of text: the hook receives the loaded string,
    // "Ready".
    SendMessage(page.GetHwnd(), WM_PAGE_LOG, 0, IDS_READY);
    SendMessage(page.GetHwnd(), WM_SERIAL_EVENT, EV_RXCHAR, 0);
    SendMessage(page.GetHwnd(), WM_TIMER, 23, 0);
    EXPECT_EQ(page.events, (std::vector<std::string>{"log:12:00:00 line", "log:Ready", "serial", "timer:23"}));
    page.PageHidden();
    EXPECT_FALSE(f.model->PortOpen.IsSubscribed(page.GetHwnd()));
}

TEST_F(TabViewTest, DestroyingAShownPageUnsubscribesIt) {
    HWND handle;
    {
        CTestPage page(*f.model, "Test");
        page.PageShown();
        handle = page.GetHwnd();
        EXPECT_TRUE(f.model->Trace.IsSubscribed(handle));
    }
    // PageHidden was never called, so destruction alone must end the subscriptions; otherwise the
    // model would go on notifying a window that is gone.
    EXPECT_FALSE(f.model->Trace.IsSubscribed(handle));
    EXPECT_FALSE(f.model->PortOpen.IsSubscribed(handle));
}

}  // namespace
