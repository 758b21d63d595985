// Open and save of a 99-level map, each beside its floor: the raw system
// calls that any reader or safe writer of the same bytes must make.
#include "mapfile.h"
#include "maps.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace varlush;

namespace {

std::string benchFolder()
{
    static const std::string folder = [] {
        char pattern[] = "/tmp/varlush-bench-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return folder;
}

LevelSet fullMap()
{
    return mapOf(MaxLevels, [](int level, int cell) { return (level + cell - 1) % 5; });
}

const std::string &mapPath()
{
    static const std::string path = [] {
        const std::string p = benchFolder() + "/full.mp";
        writeMap(fullMap(), p);
        return p;
    }();
    return path;
}

void BM_OpenMap(benchmark::State &state)
{
    for (auto _ : state) {
        LevelSet s = readMap(mapPath());
        benchmark::DoNotOptimize(s);
    }
}

void BM_OpenFloor(benchmark::State &state)
{
    unsigned char buffer[MaxLevels * LevelBytes];
    for (auto _ : state) {
        const int fd = ::open(mapPath().c_str(), O_RDONLY);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_SaveMap(benchmark::State &state)
{
    const LevelSet s = fullMap();
    const std::string path = benchFolder() + "/save.mp";
    for (auto _ : state)
        writeMap(s, path);
}

void BM_SaveFloor(benchmark::State &state)
{
    const std::vector<unsigned char> bytes = encodeMap(fullMap());
    const std::string path = benchFolder() + "/floor.mp";
    const std::string temp = path + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), path.c_str());
    }
}

} // namespace

BENCHMARK(BM_OpenMap);
BENCHMARK(BM_OpenFloor);
BENCHMARK(BM_SaveMap)->UseRealTime();
BENCHMARK(BM_SaveFloor)->UseRealTime();

BENCHMARK_MAIN();
