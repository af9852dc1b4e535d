#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

// Reads a JSON-lines stream with Python's json module: every line must parse; prints the
// events in order (runs of progress as one, status and retry left out), whether the percents
// rose to 100 without going back, the result's "ok" and the last retry count told.
const char* kSummarise = R"(
import json, sys
events, percents, result, retries = [], [], None, 0
for line in open(sys.argv[1]):
    o = json.loads(line)
    e = o['event']
    if e == 'progress':
        percents.append(o['percent'])
        assert 0 <= o['position'] <= o['range'] and o['bytes'] >= 0
    if e not in ('status', 'retry') and (not events or events[-1] != e):
        events.append(e)
    if e == 'retry':
        retries = o['totalRetries']
    if e == 'result':
        result = o
rising = all(a <= b for a, b in zip(percents, percents[1:]))
print(' '.join(events))
print('to', percents[-1] if percents else None, 'rising' if rising else 'falling')
print('ok' if result and result['ok'] else 'failed', 'last' if e == 'result' else 'not last', 'retries', retries)
)";

using JsonStreamTest = CliFixture;

TEST_F(JsonStreamTest, LoadCaptureAndSaveStreamParseAndCarryProgressTo100) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* fault;
        int retries;
    } cases[] = {
        // Packet 5 is rejected twice: two retries are told before the end.
        {"load", {"load", "--mcu", (home / "j3m0137.hex").string()}, "reject=5x2", 2},
        {"capture", {"capture", "--out", (home / "screen.bmp").string()}, "", 0},
        {"config save", {"config", "save", "--out", (home / "unit.J3Config").string()}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        std::vector<std::string> options = {"--reset-ms", "300"};
        if (*c.fault != '\0') options.insert(options.end(), {"--fault", c.fault});
        const std::string port = StartSim(sim, options);
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", port, "--json"});
        CChildProcess cli;
        ASSERT_EQ(RunCli(cli, args, 120000), 0) << cli.Stderr();
        const fs::path stream = home / "stream.json";
        std::ofstream(stream) << cli.Stdout();
        EXPECT_EQ(RunPython(kSummarise, stream.string()),
                  "contact progress result\nto 100 rising\nok last retries " + std::to_string(c.retries) + "\n")
            << cli.Stdout();
    }
}

// A run that fails still ends its stream with a result that says why.
TEST_F(JsonStreamTest, FailedRunEndsWithAResultCarryingItsCode) {
    CChildProcess sim;
    const std::string port = StartSim(sim, {"--boot-loader"});
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, {"capture", "--out", (home / "screen.bmp").string(), "--port", port, "--json"}), 1);
    const fs::path stream = home / "stream.json";
    std::ofstream(stream) << cli.Stdout();
    EXPECT_EQ(RunPython("import json, sys\n"
                        "o = [json.loads(l) for l in open(sys.argv[1])][-1]\n"
                        "print(o['event'], o['ok'], o['exitCode'], 'is not running its firmware' in o['error'])\n",
                        stream.string()),
              "result False 1 True\n")
        << cli.Stdout();
}

}  // namespace
