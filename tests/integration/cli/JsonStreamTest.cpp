#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CliFixture.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(J3_SOURCE_DIR) / "tests/sim/loaders/fixtures";

// Reads a JSON-lines stream with Python's json module: every line must parse; prints the
// events in order (runs of progress as one), whether the percents rose to 100 without going
// back, and the result's "ok".
const char* kSummarise = R"(
import json, sys
events, percents, result = [], [], None
for line in open(sys.argv[1]):
    o = json.loads(line)
    e = o['event']
    if e == 'progress':
        percents.append(o['percent'])
        assert 0 <= o['position'] <= o['range'] and o['bytes'] >= 0
    if not events or events[-1] != e:
        events.append(e)
    if e == 'result':
        result = o
rising = all(a <= b for a, b in zip(percents, percents[1:]))
print(' '.join(x for x in events if x not in ('status', 'retry')))
print('to', percents[-1] if percents else None, 'rising' if rising else 'falling')
print('ok' if result and result['ok'] else 'failed', 'last' if e == 'result' else 'not last')
)";

using JsonStreamTest = CliFixture;

TEST_F(JsonStreamTest, LoadCaptureAndSaveStreamParseAndCarryProgressTo100) {
    fs::copy_file(kFixtures / "j3m0136.hex", home / "j3m0137.hex");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"load", {"load", "--mcu", (home / "j3m0137.hex").string()}},
        {"capture", {"capture", "--out", (home / "screen.bmp").string()}},
        {"config save", {"config", "save", "--out", (home / "unit.J3Config").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CChildProcess sim;
        const std::string port = StartSim(sim, {"--reset-ms", "300"});
        ASSERT_FALSE(port.empty());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--port", port, "--json"});
        CChildProcess cli;
        ASSERT_EQ(RunCli(cli, args, 120000), 0) << cli.Stderr();
        const fs::path stream = home / "stream.json";
        std::ofstream(stream) << cli.Stdout();
        EXPECT_EQ(RunPython(kSummarise, stream.string()), "contact progress result\nto 100 rising\nok last\n")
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
