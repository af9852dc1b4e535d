#include <regex>
#include <string>

#include "CliFixture.h"

namespace {

using ProgressTest = CliFixture;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// On a terminal the progress line is redrawn in place and stays standing at 100 %; into a pipe
// it is a plain line per tenth. Both carry the rate and the time left.
TEST_F(ProgressTest, RedrawnInPlaceOnATerminalAndLinesElsewhere) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--line-rate"});
    ASSERT_FALSE(port.empty());
    const std::string out = (home / "unit.J3Config").string();
    const std::string command =
        std::string("'") + J3CLI_PATH + "' config save --port '" + port + "' --out '" + out + "'";

    // script(1) gives the program a pseudo-terminal and copies what it writes there.
    CChildProcess terminal;
    ASSERT_TRUE(terminal.Start({"/usr/bin/script", "-qfec", command, "/dev/null"}, env));
    ASSERT_EQ(terminal.Wait(120000), 0) << terminal.Stdout();
    const std::string& shown = terminal.Stdout();
    EXPECT_GT(Count(shown, "\rProgress: "), 5u) << shown;
    EXPECT_EQ(Count(shown, "\nProgress: "), 0u) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rProgress: [0-9]+% \\([0-9]+ of 4096 bytes, [0-9.]+ kB/s, "
                                                    "[0-9]+:[0-9]{2} left\\)\x1b\\[K")))
        << shown;
    EXPECT_NE(shown.find("\rProgress: 100% (4096 of 4096 bytes, "), std::string::npos) << shown;
    EXPECT_TRUE(std::regex_search(shown, std::regex("\rProgress: 100%[^\r\n]*\x1b\\[K\r?\n"))) << shown;

    // A terminal that shows escape sequences as text gets none: a shorter line blanks the rest.
    std::vector<std::string> dumbEnv = env;
    dumbEnv.push_back("TERM=dumb");
    CChildProcess dumb;
    ASSERT_TRUE(dumb.Start({"/usr/bin/script", "-qfec", command, "/dev/null"}, dumbEnv));
    ASSERT_EQ(dumb.Wait(120000), 0) << dumb.Stdout();
    EXPECT_EQ(dumb.Stdout().find('\x1b'), std::string::npos) << dumb.Stdout();
    EXPECT_GT(Count(dumb.Stdout(), "\rProgress: "), 5u) << dumb.Stdout();

    CChildProcess piped;
    ASSERT_EQ(RunCli(piped, {"config", "save", "--port", port, "--out", out}), 0) << piped.Stderr();
    const std::string& lines = piped.Stderr();
    EXPECT_EQ(Count(lines, "\r"), 0u);
    EXPECT_EQ(Count(lines, "Progress: "), 11u) << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex("\nProgress: 50% \\([0-9]+ of 4096 bytes, [0-9.]+ kB/s, "
                                                    "[0-9]+:[0-9]{2} left\\)\n")))
        << lines;
    EXPECT_TRUE(std::regex_search(lines, std::regex("\nConfiguration save: 4096 bytes in [0-9.]+ s, [0-9.]+ kB/s\n")))
        << lines;
}

}  // namespace
