#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

// How often what stands in text.
inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The lines of a text, without their newlines.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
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

    // The records of a service history, one line "job part end port" each, oldest first; a line
    // that is no whole record (one being written) is left out, and a missing file has none.
    std::vector<std::string> HistoryJobs(const std::string& path) {
        const std::string out = RunPython(
            "import json, os, sys\n"
            "for line in open(sys.argv[1]) if os.path.exists(sys.argv[1]) else []:\n"
            "    try:\n"
            "        r = json.loads(line)\n"
            "    except ValueError:\n"
            "        continue\n"
            "    print(r.get('job', '-'), r.get('part', '-'), r.get('end', '-'), r.get('port', '-'))\n",
            path);
        std::vector<std::string> lines;
        for (size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(out.substr(start, end - start));
        return lines;
    }
    // The load records among them.
    std::vector<std::string> LoadJobs(const std::string& path) {
        std::vector<std::string> loads;
        for (const std::string& job : HistoryJobs(path))
            if (job.rfind("load ", 0) == 0) loads.push_back(job);
        return loads;
    }

    // Asks until the condition holds, every 100 ms; false when the time-out passes first.
    static bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // The last line of a run's output, without its newline.
    static std::string LastLine(std::string out) {
        if (!out.empty() && out.back() == '\n') out.pop_back();
        const size_t newline = out.rfind('\n');
        return newline == std::string::npos ? out : out.substr(newline + 1);
    }

    // The newest record of `job` in the scratch home's service history, as j3cli wrote it;
    // empty when none.
    std::string LastHistoryLine(const std::string& job) const {
        std::ifstream in(home / ".local/share/Ulvanter/J3 Utility/history.jsonl");
        std::string line, last;
        while (std::getline(in, line))
            if (line.find("\"job\":\"" + job + "\"") != std::string::npos) last = line;
        return last;
    }

    std::filesystem::path home;
    std::vector<std::string> env;
};
