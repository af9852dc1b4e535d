/*
 * Drives the command tester page with Qt key and mouse events and checks what is written to the
 * serial link, what the log shows and which controls are enabled. A command goes from the entry
 * line or a macro button through the model's port to a scripted link, which records the write and
 * may answer. Serial events come back to the frame, which offers them to the model first and then
 * to the page. Received text is shown as messages are processed, so the tests call RunMessages
 * between a delivery and a look at the log.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include "machines/MachineFactories.h"
#include "support/ModelFixture.h"
#include "support/ScriptedLink.h"
#include "text/StringTable.h"
#include "ui/CommandTesterPage.h"
#include "ui/EditCommandMacrosDlg.h"
#include "ui/Help.h"
#include "ui/QtText.h"
#include "ui/RichEditCtrlContext.h"

namespace {

// The main frame's part: serial events go to the running machine, else to the page shown.
class CForwardingFrame final : public CWindow {
public:
    // The model keeps this window's handle for its events. It outlives the frame in the fixture,
    // so the destructor sets the handle back to 0.
    explicit CForwardingFrame(CModel& model) : m_model(model) { m_model.SetWindow(GetHwnd()); }
    ~CForwardingFrame() override { m_model.SetWindow(0); }
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The model is asked first, even when no page is set; a true result means the event was
        // taken and the page must not see it.
        if (msg == WM_SERIAL_EVENT && !m_model.RouteSerialEvent(msg, wParam, lParam) && page != 0)
            SendMessage(page, msg, wParam, lParam);
        return 0;
    }
    HWND page = 0;

private:
    CModel& m_model;
};

// A run of the log in one colour.
struct LogRun {
    std::string text;
    // Red, green and blue only: LogRuns masks out the alpha byte, so the values compare equal to
    // constants such as kGreen.
    QRgb colour;
    bool operator==(const LogRun&) const = default;
};

class CommandTesterPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        f.model->LoadSettings();
        // Set after LoadSettings, so loading cannot replace it, and before the page is built, so
        // the test that reads button 9 proves that captions are taken over at the start.
        f.model->CommandCaption.Set(9, "Reset");  // before the page is shown
        // Must come before OpenPort: the port then opens a scripted link instead of a real device.
        f.model->m_port.SetLinkFactory(&links);
        // Only "IF;" is answered; an empty string means the unit stays silent. The answer ends in
        // "\r\n" so that the tests can see the carriage return being dropped.
        links.respond = [](const std::string& written) -> std::string {
            if (written == "IF;") return "IF00014250000+00000000002000000;\r\n";
            return {};
        };
        ASSERT_TRUE(f.model->OpenPort("ttyUSB0"));
        // Without contact the page disables its entry line and buttons, so the status has to be
        // set before any test types.
        f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_RUNNING);
        f.model->Initialized.Set(1);
        page = std::make_unique<CCommandTesterPage>(*f.model);
        frame.page = page->GetHwnd();
        SetParent(page->GetHwnd(), frame.GetHwnd());
        page->resize(700, 500);
        page->show();
        page->activateWindow();
        // Qt gives keyboard focus only inside the active window; without this wait the hasFocus
        // checks could fail at random.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
        page->PageShown();
    }
    void TearDown() override {
        page->PageHidden();
        page.reset();
        f.model->m_port.Close();
        // links is declared after f and so destroyed before it; the port must not keep a pointer
        // to the factory beyond that.
        f.model->m_port.SetLinkFactory(nullptr);
    }
    // Valid only after SetUp has opened the port, since the factory makes the link at that point.
    CScriptedLink& Link() { return *links.current; }
    void RunMessages() {
        // The condition is never met and the time limit is 0, so this handles waiting messages
        // without letting time pass.
        f.loop.RunUntil([] { return false; }, 0);
    }
    // Walks the document block by block and joins neighbouring fragments of one colour. A green
    // "IF;" line followed by a black answer line gives the runs "IF;", "\n", answer, "\n", which
    // merge into two: "IF;\n" in green and the answer with its "\n" in black.
    std::vector<LogRun> LogRuns() const {
        std::vector<LogRun> runs;
        const QTextDocument* document = page->Log()->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            // Blocks hold no line break of their own, so one is added before each block but the
            // first. With no run before it there is no colour to take over, and 0 is used.
            if (block != document->begin()) runs.push_back({"\n", runs.empty() ? 0 : runs.back().colour});
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                // Text without a colour of its own is drawn in the palette's.
                const QTextCharFormat format = fragment.charFormat();
                const QColor drawn = format.hasProperty(QTextFormat::ForegroundBrush)
                                         ? format.foreground().color()
                                         : page->Log()->palette().color(QPalette::Text);
                // QColor::rgb sets the alpha byte to 0xFF: 0xFF009900 becomes 0x009900.
                const QRgb colour = drawn.rgb() & 0xFFFFFF;
                std::string text = FromQt(fragment.text());
                if (!runs.empty() && runs.back().colour == colour)
                    runs.back().text += text;
                else
                    runs.push_back({text, colour});
            }
        }
        // Line breaks carry the colour of what they follow; merge them in.
        std::vector<LogRun> merged;
        for (const LogRun& r : runs) {
            if (!merged.empty() && (merged.back().colour == r.colour || r.text == "\n"))
                merged.back().text += r.text;
            else
                merged.push_back(r);
        }
        return merged;
    }
    // Blocks are joined with "\n", so a log whose last line is finished ends in "\n".
    std::string LogText() const { return FromQt(page->Log()->toPlainText()); }

    // The order of these members matters: frame is built from *f.model, and members are destroyed
    // from the last to the first, so the model goes last.
    CModelFixture f;
    CScriptedLinkFactory links;
    CForwardingFrame frame{*f.model};
    std::unique_ptr<CCommandTesterPage> page;
};

constexpr QRgb kGreen = 0x009900;
constexpr QRgb kBlack = 0x000000;  // the light palette's text colour

TEST_F(CommandTesterPageTest, SemicolonSendsWithGreenEchoAndTheAnswerInTheTextColourWithoutCarriageReturns) {
    QTest::keyClicks(page->Entry(), "IF;");
    // No Enter was pressed: typing the semicolon is what sends the command.
    ASSERT_EQ(Link().writes, std::vector<std::string>{"IF;"});
    EXPECT_EQ(Link().purges, 0);
    EXPECT_TRUE(page->Entry()->text().isEmpty());
    RunMessages();
    EXPECT_EQ(LogRuns(), (std::vector<LogRun>{{"IF;\n", kGreen}, {"IF00014250000+00000000002000000;\n", kBlack}}));
    EXPECT_EQ(LogText().find('\r'), std::string::npos);
    EXPECT_TRUE(page->Entry()->hasFocus()) << "the focus returns to the entry line";
}

TEST_F(CommandTesterPageTest, EnterSendsTheTextAsTypedAndMacrosSendEntryAndTextInOneWrite) {
    QTest::keyClicks(page->Entry(), "IF");
    EXPECT_TRUE(Link().writes.empty()) << "no semicolon, no send";
    QTest::keyClick(page->Entry(), Qt::Key_Return);
    // Enter adds no semicolon; the bytes go out exactly as typed.
    ASSERT_EQ(Link().writes, std::vector<std::string>{"IF"});

    f.model->CommandText.Set(1, ";AI;");
    QTest::keyClicks(page->Entry(), "TT0");
    QTest::mouseClick(page->MacroButton(1), Qt::LeftButton);
    ASSERT_EQ(Link().writes.size(), 2u);
    // Entry "TT0" and macro ";AI;" are joined before sending. Two separate writes would have made
    // the size 3.
    EXPECT_EQ(Link().writes[1], "TT0;AI;");
    EXPECT_TRUE(page->Entry()->text().isEmpty());
    // A macro click leaves the focus on the button, while a command sent from the entry line keeps
    // it there.
    EXPECT_TRUE(page->MacroButton(1)->hasFocus());
    EXPECT_EQ(page->MacroButton(0)->toolTip().toStdString(), LoadString(IDS_TIP_SEND_MACRO));
    EXPECT_EQ(page->MacroButton(9)->text(), QStringLiteral("Reset")) << "captions are shown from the start";
    // Buttons are counted from 0 and default captions from 1, so button 15 reads "Macro 16".
    EXPECT_EQ(page->MacroButton(15)->text(), QStringLiteral("Macro 16"));
}

// Up and Down did nothing: every earlier command had to be typed again.
TEST_F(CommandTesterPageTest, UpAndDownRecallEarlierCommandsWhichEnterSendsAgain) {
    QTest::keyClicks(page->Entry(), "IF;");
    QTest::keyClicks(page->Entry(), "AI");
    QTest::keyClick(page->Entry(), Qt::Key_Return);
    QTest::keyClicks(page->Entry(), "TT");
    // "TT" has no semicolon and no Enter, so it stays in the entry line as unsent text.
    ASSERT_EQ(Link().writes, (std::vector<std::string>{"IF;", "AI"}));

    QTest::keyClick(page->Entry(), Qt::Key_Up);
    EXPECT_EQ(FromQt(page->Entry()->text()), "AI");
    QTest::keyClick(page->Entry(), Qt::Key_Up);
    EXPECT_EQ(FromQt(page->Entry()->text()), "IF;");
    EXPECT_EQ(Link().writes.size(), 2u) << "a recalled command ending in ';' waits for Enter";
    // The cursor stands behind the last of the three characters, ready for more typing.
    EXPECT_EQ(page->Entry()->cursorPosition(), 3);
    QTest::keyClick(page->Entry(), Qt::Key_Down);
    // The first Down goes from "IF;" to "AI", the second leaves the history and restores the
    // unsent "TT".
    QTest::keyClick(page->Entry(), Qt::Key_Down);
    EXPECT_EQ(FromQt(page->Entry()->text()), "TT") << "what was typed comes back";

    QTest::keyClick(page->Entry(), Qt::Key_Up);
    QTest::keyClick(page->Entry(), Qt::Key_Up);
    QTest::keyClick(page->Entry(), Qt::Key_Return);
    EXPECT_EQ(Link().writes, (std::vector<std::string>{"IF;", "AI", "IF;"}));
    EXPECT_TRUE(page->Entry()->text().isEmpty());
    // The command just sent again counts as the newest, so one Up gives "IF;" and not "AI".
    QTest::keyClick(page->Entry(), Qt::Key_Up);
    EXPECT_EQ(FromQt(page->Entry()->text()), "IF;") << "the newest first again";
}

TEST_F(CommandTesterPageTest, BurstShowsSixtyFourBytesThenTheRestAtTheNextEvent) {
    std::string burst;
    // The letters repeat from a to z, so a lost or swapped piece would show in the comparison.
    for (int i = 0; i < 100; ++i) burst += static_cast<char>('a' + i % 26);
    Link().Deliver(burst);
    RunMessages();
    EXPECT_EQ(LogText(), burst.substr(0, 64));
    // No new bytes arrive to raise an event, so one is posted by hand; it brings the remaining 36
    // of the 100 bytes.
    PostMessage(f.model->m_hWnd, WM_SERIAL_EVENT, EV_RXCHAR, 0);
    RunMessages();
    EXPECT_EQ(LogText(), burst);
}

// A user who scrolled up keeps the place; at the bottom the log follows what arrives.
TEST_F(CommandTesterPageTest, LogFollowsTheEndOnlyWhenScrolledToTheBottom) {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "line " + std::to_string(i) + "\n";
    Link().Deliver(lines);
    // The lines come to 1690 bytes, which takes 27 events at 64 bytes each. The delivery's own
    // event and these 30 are enough to show them all.
    for (int i = 0; i < 30; ++i) PostMessage(f.model->m_hWnd, WM_SERIAL_EVENT, EV_RXCHAR, 0);
    RunMessages();
    QScrollBar* bar = page->Log()->verticalScrollBar();
    // If all lines fitted in the view, maximum and value would both be 0 and the checks below
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "a log at its end follows";
    bar->setValue(0);
    Link().Deliver("more\n");
    RunMessages();
    EXPECT_EQ(bar->value(), 0) << "scrolled up: left in place";
    bar->setValue(bar->maximum());
    Link().Deliver("and more\n");
    RunMessages();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(LogText().ends_with("and more\n"));
}

// "#RVM01.39;=;" and "J3TT1;": each answer ran into the echo of the command after it.
TEST_F(CommandTesterPageTest, EachCommandAndEachAnswerStartsItsOwnLine) {
    links.respond = [](const std::string& written) -> std::string {
        if (written == "#RVM;") return "#RVM01.39;";
        if (written == "=;") return "J3";
        return {};
    };
    // The link was opened in SetUp with the earlier answers, so the new ones are set on it as well
    // as on the factory.
    Link().respond = links.respond;
    for (const char* command : {"#RVM;", "=;", "TT1;"}) {
        QTest::keyClicks(page->Entry(), command);
        RunMessages();
    }
    // "J3" ends in neither a semicolon nor a line end, and "TT1;" gets no answer, yet each has a
    // line to itself.
    EXPECT_EQ(LogText(), "#RVM;\n#RVM01.39;\n=;\nJ3\nTT1;\n");

    // The identity has no ";": the unit's status line a second later starts a line all the same.
    QTest::keyClicks(page->Entry(), "=;");
    RunMessages();
    // Puts a second between the bare "J3" and the status line, so that the two are not taken for
    // one answer.
    f.loop.RunFor(1000);
    Link().Deliver("J3 ready\r\n");
    RunMessages();
    EXPECT_TRUE(LogText().ends_with("TT1;\n=;\nJ3\nJ3 ready\n")) << LogText();
}

// A unit that chatters buried the answers; Pause (Alt+P) holds what arrives until resumed.
TEST_F(CommandTesterPageTest, PauseHoldsWhatArrivesAndResumeShowsItAllWithBlankRunsAsOne) {
    Link().Deliver("J3 ready\r\n\r\n\r\n\r\n");
    RunMessages();
    // The mnemonic clicks the button as a user would see it, a moment later.
    QTest::keyClick(page.get(), Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->PauseButton()->isChecked(); })) << "Alt+P pauses";
    Link().Deliver("J3 ready\r\n");
    RunMessages();
    QTest::keyClicks(page->Entry(), "IF;");
    RunMessages();
    // Four line ends came in, but a run of blank lines is shown as one: the end of "J3 ready" and
    // a single empty line.
    EXPECT_EQ(LogText(), "J3 ready\n\n") << "nothing shows while paused";
    EXPECT_TRUE(page->PausedNote()->isVisible());
    // The count matches the status line with its "\r\n" (10), the echo "IF;" (3) and the answer
    // with its "\r\n" (32 + 2). Carriage returns are counted here although the log leaves them
    // out.
    EXPECT_TRUE(page->PausedNote()->text().contains(QStringLiteral("47 characters")))
        << FromQt(page->PausedNote()->text());
    ASSERT_EQ(Link().writes, std::vector<std::string>{"IF;"}) << "sending goes on while paused";

    QTest::keyClick(page.get(), Qt::Key_P, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->PauseButton()->isChecked(); })) << "Alt+P resumes";
    EXPECT_FALSE(page->PausedNote()->isVisible());
    // The held text appears in the order it came, with the echo ahead of its answer.
    EXPECT_EQ(LogText(), "J3 ready\n\nJ3 ready\nIF;\nIF00014250000+00000000002000000;\n");

    // Contact lost while paused: the unit's last words are shown, not kept behind a disabled button.
    page->PauseButton()->click();
    Link().Deliver("bye\r\n");
    RunMessages();
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_UNKNOWN);
    EXPECT_FALSE(page->PauseButton()->isChecked());
    EXPECT_TRUE(LogText().ends_with("\nbye\n")) << LogText();
}

// The received text was fixed black: unreadable on a dark theme's background.
TEST_F(CommandTesterPageTest, ReceivedAndSentTextReadOnADarkPalette) {
    QPalette dark = page->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    page->setPalette(dark);
    QTest::keyClicks(page->Entry(), "IF;");
    RunMessages();
    const int base = page->Log()->palette().color(QPalette::Base).lightness();
    const std::vector<LogRun> runs = LogRuns();
    // An empty list would let the loop below pass without checking a colour.
    ASSERT_EQ(runs.size(), 2u) << "the echo and the answer";
    // The base has lightness 30 and the palette's text 230, a distance of 200. Black would be 30
    // away and kGreen, at 76, only 46, so the echo needs another colour here too.
    for (const LogRun& run : runs) EXPECT_GT(std::abs(QColor::fromRgb(run.colour).lightness() - base), 100) << run.text;
}

TEST_F(CommandTesterPageTest, ClearEmptiesTheLogAndFocusesClear) {
    Link().Deliver("some answer\n");
    RunMessages();
    ASSERT_FALSE(LogText().empty());
    QTest::mouseClick(page->ClearButton(), Qt::LeftButton);
    EXPECT_TRUE(LogText().empty());
    EXPECT_TRUE(page->ClearButton()->hasFocus());
}

TEST_F(CommandTesterPageTest, EverythingIsDisabledWithoutContactAndNothingIsSent) {
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_UNKNOWN);
    for (QWidget* w : std::initializer_list<QWidget*>{page->Entry(), page->Log(), page->ClearButton(),
                                                      page->EditMacrosButton(), page->MacroButton(15)})
        EXPECT_FALSE(w->isEnabled());
    page->Entry()->setText(QStringLiteral("IF;"));  // even if text got there
    // Called directly because a disabled button ignores clicks; the sending itself has to refuse.
    page->SendMacro(0);
    EXPECT_TRUE(Link().writes.empty());
    f.model->FirmwareStatus.Set(CModelBase::FIRMWARE_BOOT_LOADER);
    // The boot loader counts as contact, so running firmware is not needed to type commands.
    EXPECT_TRUE(page->Entry()->isEnabled());
}

// Save renames the page's buttons and the settings keep the captions; Cancel stores nothing.
TEST_F(CommandTesterPageTest, MacroEditorSaveRenamesButtonsAndPersistsCancelStoresNothing) {
    {
        CEditCommandMacrosDlg dialog(*f.model, page.get());
        EXPECT_EQ(dialog.CaptionEdit(2)->text(), QStringLiteral("Macro 3"));
        dialog.CaptionEdit(2)->setText(QStringLiteral("Status"));
        dialog.TextEdit(2)->setText(QStringLiteral("IF;"));
        QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(f.model->CommandCaption.Get(2), "Macro 3");
        EXPECT_EQ(page->MacroButton(2)->text(), QStringLiteral("Macro 3"));
    }
    {
        CEditCommandMacrosDlg dialog(*f.model, page.get());
        dialog.CaptionEdit(2)->setText(QStringLiteral("Status"));
        dialog.TextEdit(2)->setText(QStringLiteral("IF;"));
        dialog.CaptionEdit(5)->clear();
        QTest::mouseClick(dialog.SaveButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // The open page follows the saved captions without being built again.
    EXPECT_EQ(page->MacroButton(2)->text(), QStringLiteral("Status"));
    EXPECT_EQ(page->MacroButton(5)->text(), QString()) << "an emptied caption shows empty until the next start";
    f.model->SaveSettings();
    // A second model on the same settings plays the part of the next program start.
    CModel restarted(f.settings, J3MachineFactory());
    restarted.LoadSettings();
    EXPECT_EQ(restarted.CommandCaption.Get(2), "Status");
    EXPECT_EQ(restarted.CommandText.Get(2), "IF;");
    // The empty caption comes back as the default for index 5.
    EXPECT_EQ(restarted.CommandCaption.Get(5), "Macro 6");
}

TEST_F(CommandTesterPageTest, MacroEditorHelpOpensItsTopic) {
    CEditCommandMacrosDlg dialog(*f.model, page.get());
    QTest::mouseClick(dialog.HelpButton(), Qt::LeftButton);
    CHelpWindow* help = CurrentHelpWindow();
    ASSERT_NE(help, nullptr);
    // Only the end is compared, since the folder in front of it depends on where the help is
    // found.
    EXPECT_TRUE(help->Browser()->source().toString().endsWith(QStringLiteral("CommandTester.htm#MacroEditor")))
        << help->Browser()->source().toString().toStdString();
    // The window is not owned by this test, so it is closed here rather than left open for later
    // tests.
    help->close();
}

}  // namespace
