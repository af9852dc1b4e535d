#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

// How often what stands in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// j3cli against j3sim over a real pseudo-terminal, with the user's settings in a scratch home
// that also holds the files a command writes or reads.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Parameterised test names hold "/", which would nest the folder TearDown removes.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        home = std::filesystem::temp_directory_path() / ("j3cli-task-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
               "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_RUNTIME_DIR=" + (home / "run").string()};
    }
    void TearDown() override { std::filesystem::remove_all(home); }

    // Starts j3sim and returns the pty it reports.
    std::string StartSim(CChildProcess& sim, std::vector<std::string> options) {
        options.insert(options.begin(), J3SIM_PATH);
        EXPECT_TRUE(sim.Start(options, env));
        const std::string line = sim.ReadLine(10000);
        std::smatch m;
        static const std::regex pattern("^j3sim: J3 on (/dev/[^ ]+) at [0-9]+ bit/s$");
        EXPECT_TRUE(std::regex_match(line, m, pattern)) << line << sim.Stderr();
        return m.size() > 1 ? m[1].str() : std::string();
    }

    int RunCli(CChildProcess& cli, std::vector<std::string> args, int timeoutMs = 120000) {
        args.insert(args.begin(), J3CLI_PATH);
        EXPECT_TRUE(cli.Start(args, env));
        return cli.Wait(timeoutMs);
    }

    // Runs a short Python program with the path as its argument; its stdout.
    std::string RunPython(const std::string& program, const std::string& path) {
        CChildProcess python;
        EXPECT_TRUE(python.Start({"/usr/bin/python3", "-c", program, path}, env));
        EXPECT_EQ(python.Wait(60000), 0) << python.Stderr();
        return python.Stdout();
    }

    // The last line of a run's output, without its newline.
    static std::string LastLine(std::string out) {
        if (!out.empty() && out.back() == '\n') out.pop_back();
        const size_t newline = out.rfind('\n');
        return newline == std::string::npos ? out : out.substr(newline + 1);
    }

    // The newest line of the scratch home's service history, as j3cli wrote it; empty when none.
    std::string LastHistoryLine() const {
        std::ifstream in(home / ".local/share/Ulvanter/J3 Utility/history.jsonl");
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;
        return last;
    }

    std::filesystem::path home;
    std::vector<std::string> env;
};
