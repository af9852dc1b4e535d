// j3cli's readers of a shop's service history of 10^6 records (about 490 MB): the whole history
// printed (time a record and peak memory, against a history of 10^4), --unit and --since against
// `grep -c` on the same file, and what the history adds to `j3cli status` (against j3sim) when
// the unit is not in it. At 10^6 j3cli history took 12.3 s and 2.6 GB (the time a record grew
// with the file), --unit 4.15 s where grep -c took 0.28 s, and status 0.59 s more. Goals: the
// time a record and the peak memory flat (at most 1.5 x the time and 4 MB more than at 10^4),
// --unit and --since within 3 x grep -c, status at most 0.05 s more. Each figure is the best of
// three runs on a file in the page cache. Run by hand: bench_history_cli [records].
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "HistoryBenchFile.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    int code = -1;
    double seconds = 0;
    double megabytes = 0;  // peak RSS
};

// Runs `args` with stdout to a pipe whose read end goes to `out` (GNU grep stops at its first
// match when it writes to /dev/null), the scratch home in the environment.
pid_t Start(const std::vector<std::string>& args, const std::string& home, int& out) {
    int pipeFds[2] = {-1, -1};
    if (::pipe(pipeFds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out = pipeFds[0];
    return pid;
}

// Reads what the program writes until it closes its output, as a pipe into a file or a pager
// would.
void Drain(int fd) {
    static char buffer[1 << 16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

Run Wait(pid_t pid, Clock::time_point start) {
    Run run;
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.megabytes = static_cast<double>(usage.ru_maxrss) / 1024;
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The best of three runs (the first one also fills the page cache).
Run Best(const std::vector<std::string>& args, const std::string& home) {
    Run best;
    for (int i = 0; i < 4; ++i) {
        const Clock::time_point start = Clock::now();
        int out = -1;
        const pid_t pid = Start(args, home, out);
        Drain(out);
        const Run run = Wait(pid, start);
        if (i == 0) continue;
        if (run.code != 0 && run.code != 1) return run;  // grep -c says 1 for no match
        if (best.code < 0 || run.seconds < best.seconds) best = run;
    }
    return best;
}

// `j3cli status` against a fresh j3sim with the history given; the history is cut back to its
// size afterwards (the contact's record is appended, and the unit would be in it next time).
Run StatusWith(const std::string& history, const std::string& home) {
    int out = -1;
    const pid_t sim = Start({J3SIM_PATH}, home, out);
    std::string banner;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') banner += c;
    const std::size_t on = banner.find(" on "), at = banner.find(" at ");
    Run run;
    if (on != std::string::npos && at != std::string::npos) {
        const std::uintmax_t size = std::filesystem::file_size(history);
        const Clock::time_point start = Clock::now();
        int cliOut = -1;
        const pid_t cli = Start(
            {J3CLI_PATH, "status", "--port", banner.substr(on + 4, at - on - 4), "--history", history}, home, cliOut);
        Drain(cliOut);
        run = Wait(cli, start);
        std::filesystem::resize_file(history, size);
    }
    ::kill(sim, SIGTERM);
    Wait(sim, Clock::now());
    ::close(out);
    return run;
}

Run BestStatus(const std::string& history, const std::string& home) {
    Run best;
    for (int i = 0; i < 3; ++i) {
        const Run run = StatusWith(history, home);
        if (run.code != 0) return run;
        if (best.code < 0 || run.seconds < best.seconds) best = run;
    }
    return best;
}

bool Check(const char* what, const Run& run) {
    if (run.code == 0 || run.code == 1) return true;
    std::fprintf(stderr, "history_cli: %s ended with %d\n", what, run.code);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const long long records = argc > 1 ? std::atoll(argv[1]) : 1000000;
    char folder[] = "/tmp/j3-history-cli-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("history_cli: no scratch folder in /tmp");
        return 1;
    }
    const std::string home = folder;
    const std::string small = home + "/small.jsonl", large = home + "/large.jsonl", empty = home + "/empty.jsonl";
    std::filesystem::create_directories(home + "/run");
    const long long smallRecords = std::max(1LL, records / 100);
    if (!history_bench::WriteHistory(small, smallRecords) || !history_bench::WriteHistory(large, records) ||
        !history_bench::WriteHistory(empty, 0)) {
        std::perror("history_cli: the histories could not be written");
        return 1;
    }
    const std::uintmax_t largeBytes = std::filesystem::file_size(large);
    const std::string unit = std::to_string(history_bench::SerialOf(records / 2));
    const std::string since = history_bench::TimeText(records - records / 100).substr(0, 10);

    const Run allSmall = Best({J3CLI_PATH, "history", "--history", small}, home);
    const Run all = Best({J3CLI_PATH, "history", "--history", large}, home);
    const Run byUnit = Best({J3CLI_PATH, "history", "--unit", unit, "--history", large}, home);
    const Run grepUnit = Best({"grep", "-c", unit, large}, home);
    const Run bySince = Best({J3CLI_PATH, "history", "--since", since, "--history", large}, home);
    const Run grepSince = Best({"grep", "-c", since, large}, home);
    const Run statusEmpty = BestStatus(empty, home);
    const Run statusLarge = BestStatus(large, home);
    std::filesystem::remove_all(home);
    if (!Check("j3cli history", allSmall) || !Check("j3cli history", all) || !Check("--unit", byUnit) ||
        !Check("grep -c", grepUnit) || !Check("--since", bySince) || !Check("grep -c", grepSince) ||
        !Check("status", statusEmpty) || !Check("status", statusLarge))
        return 1;

    const double perSmall = allSmall.seconds / static_cast<double>(smallRecords) * 1e6;
    const double perLarge = all.seconds / static_cast<double>(records) * 1e6;
    const bool flatTime = perLarge <= 1.5 * perSmall;
    const bool flatMemory = all.megabytes <= allSmall.megabytes + 4;
    const double unitRatio = byUnit.seconds / grepUnit.seconds;
    const double sinceRatio = bySince.seconds / grepSince.seconds;
    const double statusExtra = statusLarge.seconds - statusEmpty.seconds;
    std::printf(
        "j3cli history: %lld records (%.0f MB) in %.2f s, %.2f us a record (%.2f us at %lld, goal at most 1.5 x) %s\n",
        records, static_cast<double>(largeBytes) / 1e6, all.seconds, perLarge, perSmall, smallRecords,
        flatTime ? "ok" : "MISSED");
    std::printf("j3cli history: peak memory %.1f MB (%.1f MB at %lld, goal at most 4 MB more) %s\n", all.megabytes,
                allSmall.megabytes, smallRecords, flatMemory ? "ok" : "MISSED");
    std::printf("j3cli history --unit %s: %.3f s, grep -c %.3f s: ratio %.2f (goal <= 3) %s\n", unit.c_str(),
                byUnit.seconds, grepUnit.seconds, unitRatio, unitRatio <= 3 ? "ok" : "MISSED");
    std::printf("j3cli history --since %s: %.3f s, grep -c %.3f s: ratio %.2f (goal <= 3) %s\n", since.c_str(),
                bySince.seconds, grepSince.seconds, sinceRatio, sinceRatio <= 3 ? "ok" : "MISSED");
    std::printf(
        "j3cli status, the unit not in the history: %.3f s, %.3f s with an empty one: %.3f s more (goal "
        "<= 0.05 s) %s\n",
        statusLarge.seconds, statusEmpty.seconds, statusExtra, statusExtra <= 0.05 ? "ok" : "MISSED");
    const bool ok = flatTime && flatMemory && unitRatio <= 3 && sinceRatio <= 3 && statusExtra <= 0.05;
    return ok ? 0 : 1;
}
