#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CliFixture.h"
#include "support/HeldFileLock.h"

namespace {

// A unit on a pty, and its service history locked by another program for the whole test.
class HistoryLockTest : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        port = StartSim(sim, {});
        history = (home / "history.jsonl").string();
        out = (home / "unit.J3Config").string();
        lock = std::make_unique<CHeldFileLock>(history);
    }
    // A job that is recorded, as is the contact before it (a unit new to the history).
    std::vector<std::string> ConfigSave() const {
        return {"config", "save", "--out", out, "-p", port, "--history", history};
    }

    CChildProcess sim;
    std::string port, history, out;
    std::unique_ptr<CHeldFileLock> lock;
};

// Another program kept the service history's lock: j3cli waited for it without end (90 s in
// the field), before the job and again after it. Now each record waits 5 s at most, the job
// runs all the same, and j3cli says which history could not be locked and why.
TEST_F(HistoryLockTest, AHistoryAnotherProgramHoldsIsToldAndTheJobStillRuns) {
    ASSERT_FALSE(port.empty());
    CChildProcess cli;
    EXPECT_EQ(RunCli(cli, ConfigSave(), 60000), 0) << cli.Stderr();
    // The contact's record and the save's both meet the lock: said once.
    EXPECT_EQ(Count(cli.Stderr(), "j3cli config save: The service history \"" + history +
                                      "\" could not be locked: another program has held it for 5 s; this job's "
                                      "record was not written\n"),
              1u)
        << cli.Stderr();
    EXPECT_NE(cli.Stdout().find("Saved the 4096-byte configuration of the J3 on " + port + " to " + out),
              std::string::npos)
        << cli.Stdout();
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(std::filesystem::file_size(history), 0u);
}

// Ctrl-C while a record waits for the lock is answered at once (it was not heard at all).
TEST_F(HistoryLockTest, SignalDuringTheWaitForTheLockIsAnsweredAtOnce) {
    ASSERT_FALSE(port.empty());
    std::vector<std::string> args = ConfigSave();
    args.insert(args.begin(), J3CLI_PATH);
    CChildProcess cli;
    ASSERT_TRUE(cli.Start(args, env));
    ASSERT_TRUE(cli.WaitForStderr("is locked by another program; waiting up to 5 s for it", 30000)) << cli.Stderr();
    const auto signalled = std::chrono::steady_clock::now();
    cli.Signal(SIGINT);
    EXPECT_EQ(cli.Wait(30000), 130) << cli.Stderr();
    // The notice comes after 1 s of the 5: a wait that went on to its deadline takes 4 s more.
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(2));
    EXPECT_NE(cli.Stderr().find("could not be locked: another program holds it, and the wait for it was cancelled"),
              std::string::npos)
        << cli.Stderr();
    EXPECT_NE(cli.Stderr().find("was cancelled by SIGINT"), std::string::npos) << cli.Stderr();
}

}  // namespace
