/*
 * Drives the main window through its menu, settings, status line, pages and help, and checks the
 * title, the status bar, the stored settings and the windows that open. Most tests run it on
 * settings in memory and a virtual loop, so the contact with the simulated unit goes on while the
 * test runs that loop. What the window must find at its start is written to the settings before
 * Start(). The model is reached through the frame, so it is read before the frame is dropped,
 * while the settings can still be read afterwards. The title rule and the placement store are also
 * tested without a window.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "FrameFixture.h"
#include "TestPage.h"
#include "Version.h"
#include "frontend/FrameTitle.h"
#include "frontend/WindowPlacement.h"
#include "machines/MachineFactories.h"
#include "support/ParamName.h"
#include "text/Format.h"
#include "text/StringTable.h"
#include "ui/Help.h"
#include "ui/QtText.h"
#include "ui/ReleaseInfoDlg.h"
#include "ui/TabView.h"

namespace {

// Built from the version macros, so the title checks below hold for whatever version the program
// has. FrameTitleRule uses a fixed title instead, because there only the part after it matters.
std::string ProgramTitle() {
    return Format("%s Revision %u.%u.%u.%u", J3_FILE_DESCRIPTION, J3_VERSION_MAJOR, J3_VERSION_MINOR, J3_VERSION_PATCH,
                  J3_VERSION_TWEAK);
}

// A serial number of 0xFFFF means there is none and drops the S/N part, while 0 is an ordinary
// number and shows as 00000. An empty port gives an empty suffix even with portOpen at 1.
struct TitleCase {
    WORD serialNumber;
    std::string port;
    int portOpen;
    std::string suffix;
};

class FrameTitleRule : public ::testing::TestWithParam<TitleCase> {};

TEST_P(FrameTitleRule, SerialNumberThenPortPart) {
    const TitleCase& c = GetParam();
    // Locals are destroyed in reverse order, so the loop and its scope, declared first, outlive
    // the model.
    CVirtualLoop loop;
    CMessageLoopScope scope(loop);
    CMemorySettingsBackend settings;
    CModel model(settings, J3MachineFactory());
    model.SerialNumber.Set(c.serialNumber);
    model.Port.Set(c.port);
    model.PortOpen.Set(c.portOpen);  // the closed port reports 38400, its opening speed
    EXPECT_EQ(FormatFrameTitle("J3 Utility Revision 1.2.3.4", model), "J3 Utility Revision 1.2.3.4" + c.suffix);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameTitleRule,
                         ::testing::Values(TitleCase{1234, "COM3", 1, " - S/N 01234 on COM3 at 38400 bit/s"},
                                           TitleCase{1234, "COM3", 0, " - S/N 01234 on COM3 closed"},
                                           TitleCase{0xFFFF, "COM3", 1, " on COM3 at 38400 bit/s"},
                                           TitleCase{0, "/dev/ttyUSB0", 0, " - S/N 00000 on /dev/ttyUSB0 closed"},
                                           TitleCase{0xFFFF, "", 1, ""}),
                         [](const auto& info) {
                             const TitleCase& c = info.param;
                             // GoogleTest accepts only unique names of letters, digits and
                             // underscores, and "/dev/ttyUSB0" has slashes, hence ParamName. The
                             // first row hands it "SN1234 COM3 Open"; the second differs from it
                             // only in "Closed", so the open state must stay in the name.
                             return ParamName(
                                 (c.serialNumber == 0xFFFF ? "NoSN" : "SN" + std::to_string(c.serialNumber)) + " " +
                                 (c.port.empty() ? "NoPort" : c.port) + (c.portOpen ? " Open" : " Closed"));
                         });

// GoogleTest builds a new object for each test, so no settings, unit or message boxes carry over
// from one test to the next. The simulated unit gets its default options here; tests that need
// others build a CFrameFixture themselves.
class MainFrameTest : public ::testing::Test, public CFrameFixture {};

TEST_F(MainFrameTest, MenuHoldsEveryItemInOrderWithItsChecksAndPrompts) {
    CMainFrame& f = Start();
    struct Item {
        const char* menu;
        const char* text;  // empty: a separator
        // The loop below tells a separator by an id of 0, so a real item must have another id.
        WPARAM id;
    };
    const Item expected[] = {{"&File", "Save &As...", ID_FILE_SAVE_AS},
                             {"&File", "", 0},
                             {"&File", "E&xit\tAlt F4", ID_APP_EXIT},
                             {"&View", "&Advanced Mode", ID_VIEW_ADVANCED_MODE},
                             {"&View", "&Status Bar", ID_VIEW_STATUS_BAR},
                             {"&View", "&Trace", ID_VIEW_TRACE},
                             {"&View", "&Verbose Logging", ID_VIEW_VERBOSE_LOGGING},
                             {"&View", "", 0},
                             {"&View", "Service &History...", ID_VIEW_SERVICE_HISTORY},
                             {"&View", "&Options...", ID_VIEW_OPTIONS},
                             {"&Help", "J3 Utility &Help\tF1", ID_HELP_CONTENTS},
                             {"&Help", "J3 Firmware &Release Notes", ID_HELP_RELEASE_NOTES},
                             {"&Help", "", 0},
                             {"&Help", "&About J3 Utility", ID_APP_ABOUT}};
    std::vector<std::pair<QString, QAction*>> items;
    // Each item is kept with the title of its menu, so an item that moved to another menu fails as
    // surely as one out of order.
    for (QAction* menu : f.menuBar()->actions())
        for (QAction* item : menu->menu()->actions()) items.emplace_back(menu->text(), item);
    // Must stop the test on a mismatch: the loop runs over items and would read past the end of
    // expected if there were more of them.
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& e = expected[i];
        EXPECT_EQ(items[i].first, e.menu) << i;
        if (e.id == 0) {
            EXPECT_TRUE(items[i].second->isSeparator()) << i;
            continue;
        }
        // Compares the pointers: the action found by its id must be the very one in the menu, not
        // a second one with the same text.
        EXPECT_EQ(items[i].second, f.Action(e.id)) << e.text;
        EXPECT_EQ(items[i].second->text(), e.text);
    }
    EXPECT_EQ(f.Action(ID_APP_EXIT)->statusTip(), "Close the program");
    EXPECT_EQ(f.Action(ID_APP_ABOUT)->statusTip(), "Show the program version and copyright");
    EXPECT_EQ(f.Action(ID_APP_EXIT)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    for (WPARAM id : {ID_VIEW_ADVANCED_MODE, ID_VIEW_STATUS_BAR, ID_VIEW_TRACE, ID_VIEW_VERBOSE_LOGGING})
        EXPECT_TRUE(f.Action(id)->isCheckable()) << id;
    EXPECT_TRUE(f.Action(ID_VIEW_STATUS_BAR)->isChecked());
    EXPECT_FALSE(f.Action(ID_FILE_SAVE_AS)->isEnabled());
}

TEST_F(MainFrameTest, ChecksFollowTheStoredSettings) {
    // Both values must be stored before Start(), as the window takes its checks from them while it
    // is created. VerboseLogging is left out on purpose to show that a missing value reads as off.
    settings.Write("", "Trace", DWORD{1});
    settings.Write("", "AdvancedMode", DWORD{1});
    CMainFrame& f = Start();
    EXPECT_TRUE(f.Action(ID_VIEW_TRACE)->isChecked());
    EXPECT_TRUE(f.Action(ID_VIEW_ADVANCED_MODE)->isChecked());
    EXPECT_FALSE(f.Action(ID_VIEW_VERBOSE_LOGGING)->isChecked());
    EXPECT_EQ(Model().Initialized.Get(), 1);
}

TEST_F(MainFrameTest, TogglingTraceTwiceFiresTwiceAndLeavesTheValue) {
    CMainFrame& f = Start();
    CRecordingWindow watch;
    // Joins the subscriber list only after Start(), so the count of 2 below comes from the two
    // toggles and not from anything fired at the start.
    Model().Trace.m_subscribers.push_back(watch.GetHwnd());
    f.Action(ID_VIEW_TRACE)->trigger();
    EXPECT_EQ(Model().Trace.Get(), 1);
    EXPECT_TRUE(f.Action(ID_VIEW_TRACE)->isChecked());
    f.Action(ID_VIEW_TRACE)->trigger();
    EXPECT_EQ(Model().Trace.Get(), 0);
    EXPECT_FALSE(f.Action(ID_VIEW_TRACE)->isChecked());
    EXPECT_EQ(watch.Count(WM_TRACE), 2u);
    // The other toggles each invert their own value.
    f.Action(ID_VIEW_VERBOSE_LOGGING)->trigger();
    f.Action(ID_VIEW_ADVANCED_MODE)->trigger();
    EXPECT_EQ(Model().VerboseLogging.Get(), 1);
    EXPECT_EQ(Model().AdvancedMode.Get(), 1u);
    EXPECT_EQ(Model().Trace.Get(), 0);
}

TEST_F(MainFrameTest, StatusBarItemHidesAndShowsTheStatusBar) {
    CMainFrame& f = Start();
    f.show();
    f.Action(ID_VIEW_STATUS_BAR)->trigger();
    // isHidden() tells whether the bar itself was hidden, whereas isVisible() would also depend on
    // the window around it being shown.
    EXPECT_TRUE(f.statusBar()->isHidden());
    EXPECT_FALSE(f.Action(ID_VIEW_STATUS_BAR)->isChecked());
    f.Action(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(f.statusBar()->isHidden());
    EXPECT_TRUE(f.Action(ID_VIEW_STATUS_BAR)->isChecked());
}

TEST_F(MainFrameTest, SaveAsIsEnabledExactlyWhileAnImageIsHeld) {
    CMainFrame& f = Start();
    // The bytes are all zero because only holding a picture matters here; a null pointer stands
    // for no picture.
    Model().CapturedImage.Set(std::make_shared<const std::vector<std::uint8_t>>(54, 0));
    EXPECT_TRUE(f.Action(ID_FILE_SAVE_AS)->isEnabled());
    Model().CapturedImage.Set(nullptr);
    EXPECT_FALSE(f.Action(ID_FILE_SAVE_AS)->isEnabled());
}

TEST_F(MainFrameTest, ContactAtStartSetsTitleAndStatusLine) {
    // A stored port makes the window start the contact by itself, and RunUntilIdle() then waits
    // for that run to finish.
    settings.Write("", "Port", std::string("sim0"));
    CMainFrame& f = Start();
    ASSERT_TRUE(RunUntilIdle());
    // There is no S/N part, the same form that a serial number of 0xFFFF gives in FrameTitleRule.
    EXPECT_EQ(FromQt(f.windowTitle()), ProgramTitle() + " on sim0 at 38400 bit/s");
    EXPECT_EQ(FromQt(f.StatusText()), "J3 MCU revision 01.35. RS-232 speed 38400 bit/s.");
    // A machine's end shows Ready.
    Model().MachineFinished.Fire(0);
    EXPECT_EQ(FromQt(f.StatusText()), "Ready");
}

TEST_F(MainFrameTest, PortGivenOnTheCommandLineIsUsedAsIfChosen) {
    settings.Write("", "Port", std::string("/dev/ttyUSB9"));  // no longer offered
    // The stored port and the given one differ, so the checks below pass only if the given one
    // wins in the model and in the page's combo box too.
    CMainFrame& f = Start("sim0");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Model().Port.Get(), "sim0");
    EXPECT_NE(Model().PortOpen.Get(), 0);
    EXPECT_EQ(Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_RUNNING);
    EXPECT_EQ(FromQt(f.TabView()->Page(CTabView::PORT_PAGE)->findChild<QComboBox*>()->currentText()), "sim0");
}

TEST_F(MainFrameTest, PortChangesConnectOrClose) {
    CMainFrame& f = Start();
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Model().PortOpen.Get(), 0);
    EXPECT_EQ(FromQt(f.windowTitle()), ProgramTitle());
    // Setting the value in the model is all that is done: the window has to react to the change by
    // itself, opening the port for a name and closing it for the empty string further down.
    Model().Port.Set("sim0");
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_NE(Model().PortOpen.Get(), 0);
    Model().Port.Set({});
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(Model().PortOpen.Get(), 0);
    EXPECT_EQ(FromQt(f.StatusText()), "Serial Port is closed");
}

TEST_F(MainFrameTest, StatusLinesGoToTheFirmwarePageLogOnlyWhileItIsShown) {
    // Must be set before Start(), which hands it to the frame. It leaves the firmware page's place
    // to a CTestPage that counts what reaches it.
    portPageOnly = true;
    CMainFrame& f = Start();
    auto* firmware = new CTestPage(Model(), "Firmware");
    f.TabView()->InsertPage(CTabView::FIRMWARE_PAGE, firmware);
    // Port page shown: the status bar only.
    SendTextMessage(f.GetHwnd(), WM_STATUS_LINE, "first");
    EXPECT_EQ(FromQt(f.StatusText()), "first");
    EXPECT_EQ(firmware->Count("log:first"), 0u);
    f.TabView()->SelectPage(CTabView::FIRMWARE_PAGE);
    SendTextMessage(f.GetHwnd(), WM_STATUS_LINE, "second");
    // A status line can also come as a string table id in the last argument instead of text; the
    // log must then receive the looked-up text, not the number.
    SendMessage(f.GetHwnd(), WM_STATUS_LINE, 0, IDS_PORT_CLOSED);
    EXPECT_EQ(FromQt(f.StatusText()), "Serial Port is closed");
    EXPECT_EQ(firmware->Count("log:second"), 1u);
    EXPECT_EQ(firmware->Count("log:Serial Port is closed"), 1u);
    // Verbose lines only with VerboseLogging.
    SendTextMessage(f.GetHwnd(), WM_VERBOSE_STATUS, "verbose one");
    EXPECT_EQ(firmware->Count("log:verbose one"), 0u);
    EXPECT_EQ(FromQt(f.StatusText()), "Serial Port is closed");
    f.Action(ID_VIEW_VERBOSE_LOGGING)->trigger();
    SendTextMessage(f.GetHwnd(), WM_VERBOSE_STATUS, "verbose two");
    EXPECT_EQ(firmware->Count("log:verbose two"), 1u);
    EXPECT_EQ(FromQt(f.StatusText()), "verbose two");
    // The page's own log lines reach the page shown.
    SendTextMessage(f.GetHwnd(), WM_PAGE_LOG, "page line");
    EXPECT_EQ(firmware->Count("log:page line"), 1u);
}

TEST_F(MainFrameTest, SerialDataAndTimersGoToTheMachineWhileOneRunsElseToThePageShown) {
    portPageOnly = true;
    settings.Write("", "Port", std::string("sim0"));
    CMainFrame& f = Start();
    auto* tester = new CTestPage(Model(), "Command Tester");
    f.TabView()->InsertPage(CTabView::COMMAND_TESTER_PAGE, tester);
    f.TabView()->SelectPage(CTabView::COMMAND_TESTER_PAGE);
    // The contact machine runs: its messages are not the page's.
    ASSERT_FALSE(Model().IsIdle());
    // The counts of zero below mean something only after the whole contact run: its serial events
    // and timers came while the tester page was shown, and none may have reached it.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(tester->Count("serial"), 0u);
    EXPECT_EQ(tester->Count("timer:23"), 0u);
    loop.RunFor(0);  // bytes that came after the machine's end are the page's
    // Taken after the late bytes were delivered, so the checks below compare with this count and
    // not with zero.
    const size_t before = tester->Count("serial");
    // Posted messages wait in the queue until the loop runs; RunFor(0) delivers them without
    // moving the virtual time on.
    PostMessage(f.GetHwnd(), WM_SERIAL_EVENT, EV_RXCHAR, 0);
    PostMessage(f.GetHwnd(), WM_TIMER, 9, 0);
    loop.RunFor(0);
    EXPECT_EQ(tester->Count("serial"), before + 1);
    EXPECT_EQ(tester->Count("timer:9"), 1u);
    // While the Port page is shown it is offered the data, which it ignores.
    f.TabView()->SelectPage(CTabView::PORT_PAGE);
    PostMessage(f.GetHwnd(), WM_SERIAL_EVENT, EV_RXCHAR, 0);
    loop.RunFor(0);
    // The count stays the same because the tester page, though still in the tab view, is no longer
    // the one shown.
    EXPECT_EQ(tester->Count("serial"), before + 1);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(MainFrameTest, FirstRunShowsThePortPageAtTheDefaultSizeCentred) {
    CMainFrame& f = Start();
    EXPECT_EQ(f.TabView()->CurrentPageIndex(), CTabView::PORT_PAGE);
    // Takes the larger of the two hints for the width and for the height separately.
    const QSize natural = f.sizeHint().expandedTo(f.minimumSizeHint());
    f.show();
    const QSize size = f.DefaultSize();
    // The default is 105 % of the natural width and 109 % of the natural height. Adding 50 before
    // the integer division rounds to the nearest pixel: a width of 333 gives 35015 / 100 = 350,
    // where plain division would give 349.
    EXPECT_EQ(size, QSize((natural.width() * 105 + 50) / 100, (natural.height() * 109 + 50) / 100));
    EXPECT_EQ(f.size(), size);
    const QRect work = f.screen()->availableGeometry();
    // QRect::center() works in whole pixels, so a centred window may be one off.
    EXPECT_LE(std::abs(f.frameGeometry().center().x() - work.center().x()), 1);
    EXPECT_LE(std::abs(f.frameGeometry().center().y() - work.center().y()), 1);
}

// The default size was also the minimum, so at 200 % the window was taller than a 1920 x 1080
// screen and could not be made smaller: now it shrinks, and every page scrolls instead.
TEST_F(MainFrameTest, TheWindowShrinksBelowItsDefaultSizeAndThePagesScroll) {
    CMainFrame& f = Start();
    f.show();
    const QSize small = f.DefaultSize() / 2;
    // Both the set minimum and the layout's minimum hint can hold a window open, so each must
    // allow half the default size before the resize is tried.
    EXPECT_LE(f.minimumSize().width(), small.width());
    EXPECT_LE(f.minimumSizeHint().width(), small.width());
    EXPECT_LE(f.minimumSizeHint().height(), small.height());
    f.resize(small);
    // Lets Qt handle the events that the resize has posted, so the layout is settled before sizes
    // are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.size(), small);
    for (int index : {CTabView::PORT_PAGE, CTabView::FIRMWARE_PAGE, CTabView::CAPTURE_IMAGE_PAGE}) {
        ASSERT_TRUE(f.TabView()->SelectPage(index));
        QCoreApplication::processEvents();
        CPage* page = f.TabView()->Page(index);
        // The page keeps the size it needs and is scrolled, not squeezed under it.
        EXPECT_GE(page->height(), page->minimumSizeHint().height()) << FromQt(page->Title());
        EXPECT_GE(page->width(), page->minimumSizeHint().width()) << FromQt(page->Title());
        // The visible region leaves out what the scroll area clips, so a bounding rectangle
        // smaller than the page in either direction shows that part of it is scrolled out of
        // sight.
        EXPECT_TRUE(page->visibleRegion().boundingRect().height() < page->height() ||
                    page->visibleRegion().boundingRect().width() < page->width())
            << FromQt(page->Title()) << " shows whole in a window half its size";
    }
}

// A stored placement larger than the screen, or partly off it, comes back whole onto it (only
// one wholly off every screen was moved, and then kept its size).
TEST_F(MainFrameTest, AStoredPlacementThatDoesNotFitTheScreenIsMovedOntoIt) {
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // Given relative to the work area, so they misfit on a screen of another size too. On one 1024
    // wide starting at 0, right() is 1023, so the first begins at x = 823 and reaches 1422.
    const QRect stored[] = {
        {work.right() - 200, work.bottom() - 100, 600, 400},            // off the corner
        {work.left() + 20, work.top() - 50, 500, work.height() + 300},  // taller than the screen
        {work.left() - 100, work.top() + 10, work.width() + 400, 300},  // wider than the screen
    };
    for (const QRect& rect : stored) {
        WindowPlacement placement;
        placement.left = rect.left();
        placement.top = rect.top();
        // The placement's right and bottom lie one past the last pixel, while QRect::right() is
        // left + width - 1; hence the sum and not rect.right().
        placement.right = rect.left() + rect.width();
        placement.bottom = rect.top() + rect.height();
        CAppInfoBase appInfo(settings);
        ASSERT_EQ(WriteWindowPlacement(appInfo, placement), 0);
        CMainFrame& f = Start();
        f.show();
        EXPECT_TRUE(work.contains(f.geometry()))
            << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        // A side that fits keeps its length and only a longer one is cut to the work area: the
        // second placement keeps its width of 500 but loses 300 of its height.
        EXPECT_EQ(f.width(), std::min(rect.width(), work.width()));
        EXPECT_EQ(f.height(), std::min(rect.height(), work.height()));
        // Start() builds a new frame before it lets go of the old one. Dropping this one here
        // keeps a single window alive and ends it before the next placement is written.
        frame.reset();
    }
}

TEST_F(MainFrameTest, ActivePageOfAPageThatIsNotThereWithAPortGivesThePortPage) {
    settings.Write("", "Port", std::string("sim0"));
    settings.Write("", "ActivePage", DWORD{7});
    CMainFrame& f = Start();
    EXPECT_EQ(f.TabView()->CurrentPageIndex(), CTabView::PORT_PAGE);
    Close();
    // The page actually shown is what gets stored, so the 7 does not come back at the next start.
    EXPECT_EQ(std::get<DWORD>(*settings.Get("", "ActivePage")), 0u);
}

TEST_F(MainFrameTest, ClosingSavesSettingsPageAndPlacementAndTheNextStartRestoresThem) {
    CMainFrame& first = Start();
    first.show();
    // Larger than the default size and away from the centre, so a second window that ignored the
    // stored placement could not match it by chance.
    const QRect placed(QPoint(40, 30), first.DefaultSize() + QSize(60, 40));
    first.setGeometry(placed);
    first.Action(ID_VIEW_TRACE)->trigger();
    Model().Port.Set("sim0");
    ASSERT_TRUE(RunUntilIdle());
    // Exit closes the window, but the frame object lives on until the reset below, so the model
    // can still be asked about the port.
    first.Action(ID_APP_EXIT)->trigger();
    EXPECT_FALSE(first.isVisible());
    EXPECT_EQ(Model().PortOpen.Get(), 0);  // the port is closed at shutdown
    frame.reset();

    const char* names[] = {"flags",   "showCmd", "minPosX", "minPosY", "maxPosX",
                           "maxPosY", "bottom",  "left",    "right",   "top"};
    // All ten must be there, since one missing value makes the next start refuse the whole
    // placement.
    for (const char* name : names) EXPECT_TRUE(settings.Get("Window", name).has_value()) << name;
    EXPECT_EQ(std::get<DWORD>(*settings.Get("Window", "left")), 40u);
    EXPECT_EQ(std::get<DWORD>(*settings.Get("Window", "showCmd")), 1u);
    EXPECT_EQ(std::get<DWORD>(*settings.Get("", "Trace")), 1u);
    EXPECT_EQ(std::get<std::string>(*settings.Get("", "Port")), "sim0");

    CMainFrame& second = Start();
    second.show();
    EXPECT_EQ(second.geometry(), placed);
    EXPECT_EQ(Model().Trace.Get(), 1);
}

struct DamagedPlacement {
    const char* name;
    SettingsData value;  // written over the stored value
};

// MainFrameTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MainFrameDamagedPlacement : public MainFrameTest, public ::testing::WithParamInterface<DamagedPlacement> {};

TEST_P(MainFrameDamagedPlacement, AnyBadValueGivesTheDefaultSizeCentred) {
    // A good placement of 690 x 490 near the corner. One value is then overwritten, so a return to
    // the default size can only come from that value.
    WindowPlacement stored;
    stored.left = 10;
    stored.top = 10;
    stored.right = 700;
    stored.bottom = 500;
    CAppInfoBase appInfo(settings);
    ASSERT_EQ(WriteWindowPlacement(appInfo, stored), 0);
    if (GetParam().name[0] != '\0') settings.Write("Window", GetParam().name, GetParam().value);
    CMainFrame& f = Start();
    f.show();
    EXPECT_EQ(f.size(), f.DefaultSize());
    const QRect work = f.screen()->availableGeometry();
    EXPECT_LE(std::abs(f.frameGeometry().center().x() - work.center().x()), 1);
}

// Each row spoils one value: two strings that do not count as numbers, a right edge of 5 when the
// left one is 10, which would make the width -5, and a showCmd of 99. The placement is given up as
// a whole; the good values beside the bad one are not used.
INSTANTIATE_TEST_SUITE_P(Values, MainFrameDamagedPlacement,
                         ::testing::Values(DamagedPlacement{"flags",
                                                            std::string("0x0")},  // "0" is how the file keeps 0
                                           DamagedPlacement{"top", std::string("ten")},
                                           DamagedPlacement{"right", DWORD{5}},  // right of left edge missing
                                           DamagedPlacement{"showCmd", DWORD{99}}),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST(WindowPlacementStore, MissingValueFailsTheWholeRead) {
    CMemorySettingsBackend settings;
    CAppInfoBase appInfo(settings);
    WindowPlacement stored;
    stored.showCmd = WindowPlacement::SHOW_MAXIMIZED;
    stored.left = -1200;  // a monitor left of the primary one
    stored.right = -100;
    stored.top = 5;
    stored.bottom = 600;
    ASSERT_EQ(WriteWindowPlacement(appInfo, stored), 0);
    WindowPlacement read;
    ASSERT_TRUE(ReadWindowPlacement(appInfo, read));
    // The settings hold the value as an unsigned DWORD, so a negative position has to survive the
    // way there and back: -1200 is kept as 4294966096 in 32 bits.
    EXPECT_EQ(read.left, -1200);
    EXPECT_EQ(read.showCmd, WindowPlacement::SHOW_MAXIMIZED);

    CMemorySettingsBackend partial;
    CAppInfoBase partialInfo(partial);
    // Nine of the ten names: "top" is left out.
    for (const char* name : {"flags", "showCmd", "minPosX", "minPosY", "maxPosX", "maxPosY", "bottom", "left", "right"})
        partial.Write("Window", name, DWORD{1});
    WindowPlacement untouched;
    // A marker: the stored left is 1, so 77 after the failed read shows that nothing was copied
    // before the missing value was noticed.
    untouched.left = 77;
    EXPECT_FALSE(ReadWindowPlacement(partialInfo, untouched));
    EXPECT_EQ(untouched.left, 77);

    // A backend that refuses writes must show in the result, where 0 means success.
    settings.SetFailWrites(true);
    EXPECT_NE(WriteWindowPlacement(appInfo, stored), 0);
}

}  // namespace

namespace {

// The unit stops answering after the first contact run, so its status falls to 0 while the
// port stays open; closing the port afterwards changes no other value.
TEST(MainFramePortState, ClosingThePortOfAnUnknownUnitShowsItClosedInTitleAndStatusLine) {
    SimFaultPlan faults;
    // The number has to let the first contact run finish and leave the query below unanswered. If
    // the contact run changes its exchanges with the unit, it may need to change too.
    faults.silentAfter = 9;
    CFrameFixture f({}, faults);
    f.settings.Write("", "Port", std::string("sim0"));
    f.Start();
    ASSERT_TRUE(f.RunUntilIdle());
    f.Model().m_pContactMachine->QueryRevisions();
    ASSERT_TRUE(f.RunUntilIdle());
    // The status must already be unknown here. Otherwise closing the port would change it as well,
    // and that change could refresh the title and the status line by itself.
    ASSERT_EQ(f.Model().FirmwareStatus.Get(), CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_EQ(FromQt(f.frame->StatusText()), "J3 is not responding");
    f.Model().m_pContactMachine->ClosePort();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(FromQt(f.frame->windowTitle()), ProgramTitle() + " on sim0 closed");
    EXPECT_EQ(FromQt(f.frame->StatusText()), "Serial Port is closed");
}

}  // namespace

namespace {

// Looks through the windows of the whole application, not just the one the frame knows, so a
// second one left behind is found. A closed window that still waits for its deletion is not
// visible and does not count.
size_t OpenReleaseNoteWindows() {
    size_t n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += qobject_cast<CReleaseInfoDlg*>(w) != nullptr && w->isVisible();
    return n;
}

TEST_F(MainFrameTest, ReleaseNotesTwiceLeaveOneWindowWhichGoesAtShutdown) {
    QTemporaryDir folder;
    QFile notes(QDir(folder.path()).filePath("j3fwnotes.rtf"));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("{\\rtf1\\ansi {\\b MCU 01.35}\\par Faster boot.\\par}");
    notes.close();
    // Written before Start(), so the window looks for the notes in this folder from the beginning.
    settings.Write("", "FirmwareFolder", FromQt(folder.path()));
    CMainFrame& f = Start();
    f.Action(ID_HELP_RELEASE_NOTES)->trigger();
    QPointer<CReleaseInfoDlg> first = f.ReleaseNotes();
    ASSERT_NE(first, nullptr);
    f.Action(ID_HELP_RELEASE_NOTES)->trigger();
    // Deletions asked for with deleteLater() wait for the event loop, which does not run here, so
    // they are carried out by hand before the windows are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(f.ReleaseNotes(), nullptr);
    EXPECT_EQ(OpenReleaseNoteWindows(), 1u);
    EXPECT_TRUE(boxes.shown.empty());
    f.close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenReleaseNoteWindows(), 0u);
}

TEST_F(MainFrameTest, MissingReleaseNotesGiveABoxNamingTheFullPath) {
    QTemporaryDir folder;
    settings.Write("", "FirmwareFolder", FromQt(folder.path()));
    CMainFrame& f = Start();
    f.Action(ID_HELP_RELEASE_NOTES)->trigger();
    EXPECT_EQ(f.ReleaseNotes(), nullptr);
    // The scripted message box records the call instead of waiting for an answer, so the test can
    // go on and read it.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "Release Notes Error");
    EXPECT_EQ(boxes.shown[0].text, "Unable to open Firmware Release Notes file \"" +
                                       FromQt(QDir(folder.path()).filePath("j3fwnotes.rtf")) + "\"");
    // The mask keeps only the icon bits of the style, so the choice of buttons does not matter.
    EXPECT_EQ(boxes.shown[0].style & 0xF0, MB_ICONERROR);
}

TEST_F(MainFrameTest, AboutRunsModallyOverTheFrame) {
    CMainFrame& f = Start();
    f.show();
    QWidget* seen = nullptr;
    QTimer poll;
    // trigger() below does not return while the dialog is open, so the checks must run from a
    // timer inside the dialog's own loop. The timer repeats because an early tick may find no
    // visible dialog yet, and reject() is what lets trigger() return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr || !modal->isVisible()) return;
        seen = modal;
        EXPECT_EQ(modal->parentWidget(), &f);
        EXPECT_EQ(modal->windowTitle(), "About Ulvanter J3 Utility");
        modal->reject();
    });
    poll.start(5);
    f.Action(ID_APP_ABOUT)->trigger();
    // The dialog may be gone by now, so the pointer is only compared with null and not followed.
    EXPECT_NE(seen, nullptr);
}

}  // namespace

namespace {

// F1 gives the topic of the page that has the focus; the Help menu item gives the contents.
TEST_F(MainFrameTest, F1ShowsThePageTopicAndTheMenuItemTheContents) {
    CMainFrame& f = Start();
    f.show();
    f.activateWindow();
    // Without an active window focusWidget() can be null, and the key press below would have no
    // target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    CPage* port = f.TabView()->Page(CTabView::PORT_PAGE);
    // The focus goes to a control inside the page, so F1 has to find its topic from the page
    // around that control.
    port->findChild<QComboBox*>()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    ASSERT_NE(CurrentHelpWindow(), nullptr);
    EXPECT_EQ(CurrentHelpWindow()->Browser()->source().fileName(), "Port.htm");
    f.Action(ID_HELP_CONTENTS)->trigger();
    EXPECT_EQ(CurrentHelpWindow()->Browser()->source().fileName(), kHelpContentsTopic);
    EXPECT_TRUE(boxes.shown.empty());
    // The help window is reached through a free function and not through the frame, so it is
    // closed here rather than left open for the next test.
    CurrentHelpWindow()->close();
}

struct StatusCase {
    const char* name;
    SimDeviceOptions options;
    std::string line;
};

class MainFrameStatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(MainFrameStatusLine, FollowsTheFirmwareStatusOfTheContactRun) {
    // Built in the test and not inherited, because the unit's options come from the parameter.
    CFrameFixture f(GetParam().options);
    f.settings.Write("", "Port", std::string("sim0"));
    f.Start();
    ASSERT_TRUE(f.RunUntilIdle());
    EXPECT_EQ(FromQt(f.frame->StatusText()), GetParam().line);
}

// A unit that starts here has no running firmware to ask, so its expected line gives the speed but
// no revision.
SimDeviceOptions BootLoader() {
    SimDeviceOptions options;
    options.startInBootLoader = true;
    return options;
}

// The other units are met at 38400, so this one shows that the status line gives the speed found
// and not a fixed one.
SimDeviceOptions At9600() {
    SimDeviceOptions options;
    options.startSpeed = 9600;
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Units, MainFrameStatusLine,
    ::testing::Values(StatusCase{"running", {}, "J3 MCU revision 01.35. RS-232 speed 38400 bit/s."},
                      StatusCase{"at9600", At9600(), "J3 MCU revision 01.35. RS-232 speed 9600 bit/s."},
                      StatusCase{"bootLoader", BootLoader(),
                                 "J3 waiting for firmware load. RS-232 speed 38400 bit/s."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
