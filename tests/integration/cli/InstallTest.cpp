/*
 * Checks that the installed man page and bash completion keep up with the program's own help. The
 * test installs the cli component into a prefix under the fixture's home, runs j3cli for its usage
 * text, and treats that text as the reference. For each listed command, the options parsed from
 * its synopsis are looked for in the completion's real output and in the man page source. A last
 * pass covers the usage's option list, with its short forms.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so the test asserts that the page exists
// before reading it.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The options the usage text gives a command: the words of its synopsis lines that start "--".
std::set<std::string> UsageOptions(const std::string& usage, const std::string& command) {
    std::set<std::string> options;
    bool in = false;
    static const std::regex option("--[a-z][a-z-]*");
    size_t start = 0;
    while (start < usage.size()) {
        const size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A last line without a newline moves start to the end of the text, which ends the loop.
        start = end == std::string::npos ? usage.size() : end + 1;
        const size_t at = line.find("j3cli ");
        // A synopsis line has "j3cli " within its first 16 columns. The space compared after the
        // command means only the whole word matches, and "status" does not take the lines of
        // "firmware status". Lines indented by 8 or more continue the synopsis; a blank or less
        // indented one ends it.
        if (at != std::string::npos && at < 16)
            in = line.compare(at + 6, command.size() + 1, command + " ") == 0;
        else if (line.find_first_not_of(' ') == std::string::npos || line.find_first_not_of(' ') < 8)
            in = false;
        if (!in) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), option), stop; it != stop; ++it)
            options.insert(it->str());
    }
    return options;
}

using InstallTest = CliFixture;

// The installed man page and bash completion know every option the usage text gives, so they
// do not fall behind the program.
TEST_F(InstallTest, ManPageAndCompletionCoverEveryOptionOfTheUsage) {
    const fs::path prefix = home / "prefix";
    CChildProcess install;
    ASSERT_TRUE(install.Start(
        {"/usr/bin/cmake", "--install", J3_BINARY_DIR, "--prefix", prefix.string(), "--component", "cli"}, env));
    ASSERT_EQ(install.Wait(60000), 0) << install.Stdout() << install.Stderr();
    const fs::path man = prefix / "share/man/man1/j3cli.1";
    const fs::path completion = prefix / "share/bash-completion/completions/j3cli";
    ASSERT_TRUE(fs::exists(prefix / "bin/j3cli"));
    ASSERT_TRUE(fs::exists(man));
    ASSERT_TRUE(fs::exists(completion));
    const std::string page = ReadAll(man);

    CChildProcess help;
    ASSERT_EQ(RunCli(help, {"--help"}), 0);
    const std::string usage = help.Stdout();
    const char* commands[] = {"ports", "check", "status", "capture",        "config save",    "config restore",
                              "load",  "send",  "macro",  "firmware fetch", "firmware status", "history"};
    for (const std::string command : commands) {
        SCOPED_TRACE(command);
        const std::set<std::string> options = UsageOptions(usage, command);
        // An empty set would let the loop below pass without checking anything.
        EXPECT_FALSE(options.empty()) << usage;
        // What bash offers after "j3cli COMMAND --".
        std::string words = "j3cli " + command + " --";
        CChildProcess bash;
        // Bash gets the completion file as $0 and the typed line as $1. For "j3cli config save --"
        // COMP_WORDS has four words and COMP_CWORD is 3, the "--" being completed.
        ASSERT_TRUE(bash.Start({"/bin/bash", "-c",
                                "source \"$0\"; read -ra COMP_WORDS <<< \"$1\"; COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                "COMP_LINE=\"$1\"; _j3cli; printf '%s\\n' \"${COMPREPLY[@]}\"",
                                completion.string(), words},
                               env));
        ASSERT_EQ(bash.Wait(30000), 0) << bash.Stderr();
        for (const std::string& option : options) {
            // The newline keeps a longer option from passing for a shorter one that begins it.
            EXPECT_NE(bash.Stdout().find(option + "\n"), std::string::npos) << option << " not offered:\n"
                                                                            << bash.Stdout();
            // The page's source escapes each hyphen: "--wire-log" is sought as "\-\-wire\-log".
            const std::string roff = std::regex_replace(option, std::regex("-"), "\\-");
            EXPECT_NE(page.find(roff), std::string::npos) << option << " not in the man page";
        }
        // Only the first word is sought, "config" for "config save"; without a space, substr takes
        // the whole command.
        const size_t space = command.find(' ');
        EXPECT_NE(page.find(".B j3cli " + command.substr(0, space)), std::string::npos) << "no synopsis line";
    }
    // Every option of the usage's list, and its short form beside it: ".BR \-p ", " \-\-port".
    static const std::regex listed("\n  (?:-([a-z]), |    )--([a-z][a-z-]*)");
    size_t count = 0;
    for (std::sregex_iterator it(usage.begin(), usage.end(), listed), stop; it != stop; ++it, ++count) {
        const std::string roff = "\\-\\-" + std::regex_replace((*it)[2].str(), std::regex("-"), "\\-");
        SCOPED_TRACE(roff);
        EXPECT_NE(page.find(roff), std::string::npos) << "not in the man page";
        if ((*it)[1].matched) {
            EXPECT_NE(page.find("\\-" + (*it)[1].str() + " \", \" " + roff), std::string::npos)
                << "its short form is not beside it in the man page";
        }
    }
    // Guards against a changed list layout that the pattern no longer matches, which would leave
    // the loop with nothing to check.
    EXPECT_GE(count, 10u) << usage;
}

}  // namespace
