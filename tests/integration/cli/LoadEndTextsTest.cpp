#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "CliFixture.h"

// What j3cli says at the end of a load, one true line for each thing: there is no Close button
// to click at a terminal (a failed or cancelled load said "Click "Close" to close this window",
// on stderr and in the JSON stream), a signal does not make the unit "not responding" (the line
// came before "cancelled by SIGINT" while the unit was fine), and what moved is told once (the
// run's "2609 blocks in 5 s" stood beside the command's "2609 packets in 5.4 s").
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

// The texts of the JSON stream's status events.
std::vector<std::string> StatusEvents(const std::string& stream) {
    std::vector<std::string> texts;
    for (const std::string& line : Lines(stream)) {
        const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (event["event"].toString() == "status") texts.push_back(event["text"].toString().toStdString());
    }
    return texts;
}

size_t CountMatches(const std::string& text, const std::regex& pattern) {
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

struct EndCase {
    const char* name;
    bool ownName;   // the fixture under its own name: it carries 01.37, so the check after the load fails
    bool lineRate;  // slow enough to be stopped by a signal in the middle
    int signal;
    int code;
};

// One case each, so ctest runs them side by side (each waits out the unit's reset).
class LoadEndTextsTest : public CliFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LoadEndTextsTest, TheEndOfALoadIsToldOnceAndTruly) {
    const EndCase& c = GetParam();
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    const std::string file = c.ownName ? (kFixtures / "j3m0136.hex").string() : (home / "j3m0137.hex").string();
    const std::regex summary("(^|\n)[0-9]+ packets in [0-9.]+ s");
    CChildProcess sim;
    std::vector<std::string> simOptions = {"--reset-ms", "300"};
    if (c.lineRate) simOptions.push_back("--line-rate");
    const std::string port = StartSim(sim, simOptions);
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    ASSERT_TRUE(cli.Start({J3CLI_PATH, "load", "--mcu", file, "--port", port, "--json"}, env));
    if (c.signal != 0) {
        ASSERT_TRUE(cli.WaitForStderr("Progress: ", 60000)) << cli.Stderr();
        cli.Signal(c.signal);
    }
    EXPECT_EQ(cli.Wait(240000), c.code) << cli.Stderr();
    const std::string& err = cli.Stderr();
    EXPECT_EQ(Count(err, "Click"), 0u) << err;
    EXPECT_EQ(Count(cli.Stdout(), "Click"), 0u) << cli.Stdout();
    EXPECT_EQ(Count(err, "is not responding"), 0u) << err;
    EXPECT_EQ(CountMatches(err, summary), 1u) << err;
    EXPECT_EQ(Count(err, " blocks in "), 0u) << "the MCU sends packets\n" << err;
    // The stream's status events are the status lines of stderr.
    const std::vector<std::string> events = StatusEvents(cli.Stdout());
    for (const std::string& text : events) EXPECT_NE(err.find(text + "\n"), std::string::npos) << text;
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [&](const std::string& t) { return std::regex_search(t, summary); }),
              1);
    if (c.signal != 0) {
        EXPECT_EQ(Count(err, "was cancelled by SIGINT"), 1u) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, LoadEndTextsTest,
                         ::testing::Values(EndCase{"Loaded", false, false, 0, 0},
                                           EndCase{"CheckFailed", true, false, 0, 1},
                                           EndCase{"CancelledBySigint", false, true, SIGINT, 130}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
