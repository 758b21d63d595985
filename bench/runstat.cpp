// Runs a program once and reports what it cost, on one line of standard
// output: wall time and processor time (user + system) in microseconds, and
// its peak resident memory in KiB. /usr/bin/time gives processor time only in
// hundredths of a second, too coarse for a start-up of a few tens of ms.
//   runstat PROGRAM [ARG...]      (the program's output is left as it is)
// The program finds the moment it was started in RUNSTAT_START_NS, in
// nanoseconds of CLOCK_MONOTONIC, to measure its own wall time from there.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: runstat PROGRAM [ARG...]\n");
        return 2;
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    // steady_clock is CLOCK_MONOTONIC with glibc.
    const std::string startNs =
        std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    ::setenv("RUNSTAT_START_NS", startNs.c_str(), 1);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("runstat: fork");
        return 2;
    }
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "runstat: %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("runstat: wait4");
            return 2;
        }
    }
    const auto wall = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const long long cpu =
        (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::printf("%lld %lld %ld\n", static_cast<long long>(wall.count()), cpu, usage.ru_maxrss);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
