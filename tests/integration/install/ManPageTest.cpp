/*
 * Holds the man pages and the Bash completion scripts against what the programs print for --help.
 * Both the usage text and a page's OPTIONS section are reduced to the same table of option and
 * argument, so that they can be compared directly. The completion functions are run in a real Bash
 * with the COMP_WORDS and COMP_CWORD variables set by hand, and their COMPREPLY is read from the
 * output.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/ChildProcess.h"

namespace fs = std::filesystem;

namespace {

// Option -> its argument's name in upper case ("" for a flag); "-p, --port" counts as both.
using OptionTable = std::map<std::string, std::string>;

// The cast to unsigned char is required: toupper is undefined for negative values, which a plain
// char above 127 can have.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Brings both sources to one form: "<port>" in a usage text and "port" in a page both become
// "PORT". A group such as "-p, --port" gives two entries with the same argument.
void AddItem(OptionTable& table, const std::string& names, std::string argument) {
    if (argument.size() > 2 && argument.front() == '<' && argument.back() == '>')
        argument = argument.substr(1, argument.size() - 2);
    static const std::regex name("-[-a-z0-9]+");
    for (std::sregex_iterator it(names.begin(), names.end(), name), end; it != end; ++it)
        table[it->str()] = Upper(argument);
}

// The option lines of a usage text: two blanks, the option names, an argument, two blanks.
OptionTable HelpOptions(const std::string& help) {
    OptionTable table;
    // For "  -p, --port <n>  text" the first group is "-p, --port" and the second "<n>". A flag
    // has two blanks right after its name, so its second group stays empty. Continuation lines
    // indented further do not match.
    static const std::regex item(R"(^  (-[-a-z0-9]+(?:, -[-a-z0-9]+)?)(?: ([^ ]+))?(?:  |$))");
    std::istringstream in(help);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, item)) AddItem(table, m[1], m[2]);
    return table;
}

// The tagged paragraphs of a man page's OPTIONS section, their tags read without roff markup.
OptionTable ManOptions(const fs::path& page) {
    OptionTable table;
    std::ifstream in(page);
    std::string line;
    bool options = false, tag = false;
    static const std::regex markup(R"(\\f[BIRP]|")");
    while (std::getline(in, line)) {
        // Any section header sets this anew, so reading stops at the section after OPTIONS.
        if (line.rfind(".SH", 0) == 0) options = line == ".SH OPTIONS";
        if (!options) continue;
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) continue;
        tag = false;
        // Cuts off the macro name, as in ".BR ", up to the first blank. Without a blank, find
        // returns npos, adding 1 wraps it to 0, and the whole line is kept.
        std::string text = std::regex_replace(line.substr(line.find(' ') + 1), markup, "");
        // Has to happen before the words are sorted below, since an option is recognised there by
        // its leading "-" and roff writes that as "\-".
        text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
        std::string names, argument;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (word == ",") continue;
            if (word[0] == '-') {
                names += word + " ";
            } else {
                argument = word;
            }
        }
        AddItem(table, names, argument);
    }
    return table;
}

// Prints a table one option per line for the failure message, where the two can be compared by
// eye.
std::string Describe(const OptionTable& table) {
    std::string text;
    for (const auto& [option, argument] : table) text += "  " + option + " " + argument + "\n";
    return text;
}

struct ProgramPage {
    const char* name;
    const char* program;
};

std::ostream& operator<<(std::ostream& out, const ProgramPage& page) { return out << page.name; }

class ManPageTest : public ::testing::TestWithParam<ProgramPage> {};

// The man page lists exactly the options --help gives, with the same argument, so it cannot fall
// behind the program.
TEST_P(ManPageTest, ListsTheOptionsOfTheUsageText) {
    const ProgramPage& page = GetParam();
    CChildProcess help;
    ASSERT_TRUE(help.Start({page.program, "--help"}, {"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_EQ(help.Wait(30000), 0) << help.Stderr();
    const OptionTable usage = HelpOptions(help.Stdout());
    // Two empty tables would compare equal, so a usage text that the pattern no longer fits has to
    // fail here.
    ASSERT_GE(usage.size(), 3u) << help.Stdout();
    const OptionTable man = ManOptions(fs::path(J3_SOURCE_DIR) / "man" / (std::string(page.name) + ".1"));
    EXPECT_EQ(man, usage) << "man page:\n" << Describe(man) << "--help:\n" << Describe(usage);
}

// Bash offers every option --help gives.
TEST_P(ManPageTest, CompletionOffersTheOptionsOfTheUsageText) {
    const ProgramPage& page = GetParam();
    CChildProcess help;
    ASSERT_TRUE(help.Start({page.program, "--help"}, {"QT_QPA_PLATFORM=offscreen"}));
    ASSERT_EQ(help.Wait(30000), 0) << help.Stderr();
    const fs::path script = fs::path(J3_SOURCE_DIR) / "completion" / (std::string(page.name) + ".bash");
    CChildProcess bash;
    // Bash assigns the arguments after the command to $0 and $1, here the script and the program's
    // name. The command line is "name --" with the cursor on word 1, and the completion function
    // is called as "_" and the name.
    ASSERT_TRUE(bash.Start({"/bin/bash", "-c",
                            "source \"$0\"; COMP_WORDS=(\"$1\" --); COMP_CWORD=1; _$1; printf '%s\\n' "
                            "\"${COMPREPLY[@]}\"",
                            script.string(), page.name}));
    ASSERT_EQ(bash.Wait(30000), 0) << bash.Stderr();
    for (const auto& [option, argument] : HelpOptions(help.Stdout())) {
        if (option.rfind("--", 0) != 0) continue;  // the short forms are not offered
        // The line feed after the option keeps a longer option that merely begins with it from
        // passing for it.
        EXPECT_NE(bash.Stdout().find(option + "\n"), std::string::npos) << option << " not offered:\n" << bash.Stdout();
    }
}

// --version and --help answer without a display: j3util aborted (SIGABRT) where there was none,
// and j3sim knew no --version.
TEST_P(ManPageTest, VersionAndHelpNeedNoDisplay) {
    const ProgramPage& page = GetParam();
    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        CChildProcess run;
        // Empty values take away the display and the offscreen platform which the tests above ask
        // for.
        ASSERT_TRUE(run.Start({page.program, option}, {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="}));
        EXPECT_EQ(run.Wait(30000), 0) << run.Stderr();
        if (std::string(option) == "--version") {
            EXPECT_EQ(run.Stdout().rfind(std::string(page.name) + " ", 0), 0u) << run.Stdout();
        }
    }
}

// The default folders are "J3 Firmware" and "J3 Configuration": a name with a space was offered
// as two candidates ("J3" and "Firmware"), so completing it broke the command line.
TEST(Completion, ANameWithSpacesIsOneCandidate) {
    const fs::path home = fs::temp_directory_path() / ("j3-completion-" + std::to_string(::getpid()));
    fs::create_directories(home / "J3 Firmware");
    std::ofstream(home / "J3 Configuration.J3Config") << "x";
    const struct {
        const char* words;
        std::string expected;
    } cases[] = {
        {"j3cli firmware status --folder", (home / "J3 Firmware").string()},
        {"j3cli config restore", (home / "J3 Configuration.J3Config").string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        const std::string script = (fs::path(J3_SOURCE_DIR) / "completion" / "j3cli.bash").string();
        CChildProcess bash;
        // $1 is left unquoted so that it splits into words, while "$2" stays one word although it
        // ends in a blank. The substr cuts the path back to ".../J3 ", a name typed up to its
        // space, and COMP_CWORD points to this last word.
        ASSERT_TRUE(bash.Start({"/bin/bash", "-c",
                                "source \"$0\"; COMP_WORDS=($1 \"$2\"); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); "
                                "_j3cli; printf '<%s>\\n' \"${COMPREPLY[@]}\"",
                                script, c.words, (home / "J3 C").string().substr(0, (home / "J3 ").string().size())}));
        ASSERT_EQ(bash.Wait(30000), 0) << bash.Stderr();
        // The angle brackets show where a candidate begins and ends; without them a name split at
        // its space could not be told from a whole one.
        EXPECT_NE(bash.Stdout().find("<" + c.expected + ">\n"), std::string::npos) << bash.Stdout();
        EXPECT_EQ(bash.Stdout().find("<" + (home / "J3").string() + ">"), std::string::npos) << bash.Stdout();
    }
    fs::remove_all(home);
}

#if defined(J3SIM_PATH) && defined(J3UTIL_PATH)
// The pairs tie the name used for the page and the script to the path of the built program, so
// they exist only where the build defines both paths.
INSTANTIATE_TEST_SUITE_P(Programs, ManPageTest,
                         ::testing::Values(ProgramPage{"j3sim", J3SIM_PATH}, ProgramPage{"j3util", J3UTIL_PATH}),
                         [](const ::testing::TestParamInfo<ProgramPage>& info) {
                             return std::string(info.param.name);
                         });
#endif

}  // namespace
