/*
 * Runs "j3cli send" and "j3cli macro" against a simulated unit and compares stdout exactly with
 * the unit's answer, while errors and remarks are looked for on stderr. The macro test first
 * writes a settings file into the scratch home, from which the command takes the stored text. The
 * last test has no simulator and covers requests that end before anything is sent.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

using SendCommandTest = CliFixture;

// The answer is printed as the unit sent it; the text is sent as given, so "IF" without its
// semicolon is never complete and the unit stays silent.
TEST_F(SendCommandTest, PrintsTheUnitsAnswerToTheTextAsGiven) {
    // A null stderrNeedle means that stderr is not checked for that case.
    struct Case {
        std::vector<std::string> args;
        std::string stdoutText;
        const char* stderrNeedle;
    } cases[] = {
        {{"send", "IF;"}, "IF00014250000+00000000002000000;\n", nullptr},
        {{"send", "AI;"}, "AI2;\n", nullptr},
        {{"send", "IF", "--listen", "0.5"}, "", "sent nothing within 0.5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--ai2"});
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", port});
        CChildProcess cli;
        // Silence from the unit is no failure here: "IF" also exits with 0, and just the remark on
        // stderr tells that nothing came back.
        EXPECT_EQ(RunCli(cli, args), 0) << cli.Stderr();
        EXPECT_EQ(cli.Stdout(), c.stdoutText) << cli.Stderr();
        if (c.stderrNeedle != nullptr) {
            EXPECT_NE(cli.Stderr().find(c.stderrNeedle), std::string::npos) << cli.Stderr();
        }
    }
}

// Carriage returns of the unit's text terminal are left out; line feeds stay.
TEST_F(SendCommandTest, AnswerIsPrintedWithoutCarriageReturns) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--ai2"});
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"send", "TT1;", "--listen", "1.6", "--port", port}), 0) << cli.Stderr();
    EXPECT_EQ(cli.Stdout().find('\r'), std::string::npos);
    EXPECT_NE(cli.Stdout().find("STAT OK TEMP 41C BRT 80%\n"), std::string::npos) << cli.Stdout();
}

TEST_F(SendCommandTest, MacroSendsTheStoredTextAndRefusesEmptyOrUnknownMacros) {
    // The settings must be in place before the command starts. The 2 in "CommandText2" is the
    // number given to "macro".
    std::filesystem::create_directories(home / ".config/Ulvanter");
    std::ofstream(home / ".config/Ulvanter/J3 Utility.conf")
        << "[General]\nCommandCaption2=Info\nCommandText2=\"AI;IF;\"\n";
    // Number 3 is in range but has no stored text, so it fails with 1 under its default caption
    // "Macro 3". Numbers out of range and words that are no number are refused as wrong usage,
    // with 2.
    struct Case {
        std::string number;
        int code;
        std::string stdoutText;
        const char* stderrNeedle;
    } cases[] = {
        {"2", 0, "AI2;IF00014250000+00000000002000000;\n", nullptr},
        {"3", 1, "", "macro 3 (\"Macro 3\") has no text"},
        {"17", 2, "", "1 to 16"},
        {"x", 2, "", "1 to 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--ai2"});
        CChildProcess cli;
        EXPECT_EQ(RunCli(cli, {"macro", c.number, "--port", port}), c.code) << cli.Stderr();
        EXPECT_EQ(cli.Stdout(), c.stdoutText) << cli.Stderr();
        if (c.stderrNeedle != nullptr) {
            EXPECT_NE(cli.Stderr().find(c.stderrNeedle), std::string::npos) << cli.Stderr();
        }
    }
}

TEST_F(SendCommandTest, NothingIsSentWithoutAnAnswerFromTheUnit) {
    CChildProcess cli;
    // Opening the port fails with 4, and stdout stays empty so that a script does not take an
    // error for an answer.
    EXPECT_EQ(RunCli(cli, {"send", "IF;", "--port", (home / "no-such-port").string()}), 4) << cli.Stderr();
    EXPECT_EQ(cli.Stdout(), "");
    CChildProcess usage;
    // The missing text is noticed before the port "x" matters, hence 2 and not 4.
    EXPECT_EQ(RunCli(usage, {"send", "--port", "x"}), 2);
    EXPECT_NE(usage.Stderr().find("give the text to send"), std::string::npos) << usage.Stderr();
}

}  // namespace
