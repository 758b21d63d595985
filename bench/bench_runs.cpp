// Runs whole commands alternately and reports for each the median wall time,
// CPU time and peak memory (the largest resident set), and its ratios to the
// first command:
//   build/bench/bench_runs RUNS -- COMMAND ARGS... [-- COMMAND ARGS...]...
// Each run starts the commands in turn, beginning with a different one each
// time, so that all of them see the same machine; one run of each comes first
// to warm the caches and is not counted. Standard input and output are
// /dev/null. Measured here rather than with hyperfine (which runs each
// command's runs one after another and reports no memory) or GNU time around
// each run (whose own start-up would be part of a few-millisecond figure):
// wait4 gives the child's own peak memory and CPU time, and the clock is read
// right around posix_spawn and wait4.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct Sample {
    double wallMs;
    double cpuMs;
    long peakKiB;
};

double seconds(const timespec &t)
{
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Sample runOnce(const std::vector<char *> &argv)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)) {
        std::fprintf(stderr, "bench_runs: %s: %s\n", argv[0], std::strerror(err));
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    clock_gettime(CLOCK_MONOTONIC, &end);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_runs: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    const double cpu = seconds({usage.ru_utime.tv_sec, usage.ru_utime.tv_usec * 1000}) +
                       seconds({usage.ru_stime.tv_sec, usage.ru_stime.tv_usec * 1000});
    return {(seconds(end) - seconds(start)) * 1e3, cpu * 1e3, usage.ru_maxrss};
}

template <typename T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || std::strcmp(argv[2], "--") != 0 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: bench_runs RUNS -- COMMAND ARGS... [-- COMMAND ARGS...]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<std::vector<char *>> commands;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            commands.emplace_back();
        else
            commands.back().push_back(argv[i]);
    }
    for (auto &command : commands) {
        if (command.empty()) {
            std::fprintf(stderr, "bench_runs: an empty command\n");
            return 2;
        }
        command.push_back(nullptr);
    }

    const std::size_t n = commands.size();
    for (const auto &command : commands)
        runOnce(command);
    std::vector<std::vector<Sample>> samples(n);
    for (int run = 0; run < runs; ++run)
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t which = (static_cast<std::size_t>(run) + k) % n;
            samples[which].push_back(runOnce(commands[which]));
        }

    std::printf("medians of %d alternating runs\n", runs);
    std::printf("%10s %10s %10s %7s %7s %7s  %s\n", "wall ms", "cpu ms", "peak KiB", "wall", "cpu", "memory",
                "command");
    double firstWall = 0, firstCpu = 0, firstPeak = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<double> wall, cpu;
        std::vector<long> peak;
        for (const Sample &s : samples[k]) {
            wall.push_back(s.wallMs);
            cpu.push_back(s.cpuMs);
            peak.push_back(s.peakKiB);
        }
        const double w = median(wall), c = median(cpu), p = double(median(peak));
        if (k == 0) {
            firstWall = w;
            firstCpu = c;
            firstPeak = p;
        }
        std::string text;
        for (const char *arg : commands[k])
            if (arg)
                text += (text.empty() ? "" : " ") + std::string(arg);
        std::printf("%10.2f %10.2f %10.0f %6.2fx %6.2fx %6.2fx  %s\n", w, c, p, w / firstWall,
                    firstCpu > 0 ? c / firstCpu : 0.0, p / firstPeak, text.c_str());
    }
    return 0;
}
