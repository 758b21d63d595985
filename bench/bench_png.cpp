// Which PNG writer settings `mptool render` should use: the contact sheet of a
// 99-level map at scale 4 is drawn once, a band at a time, and each band is
// handed to one PNG writer for every setting tried, in turn, so that all of
// them see the same machine at the same moments. Prints each setting's
// encoding time and file size beside libpng's defaults (what Qt's writer
// uses). Two maps: "sample", the levels of docs/sample.txt over and over
// (walls, floor and a few crates, as maps are), and "busy", where neighbouring
// cells hardly ever hold the same code, the hardest for the compressor. Ends
// with the fastest setting over both maps whose files are at most 10 %
// larger for each.
//   build/bench/bench_png [--scale S] [--levels N] [--map sample|busy|both]
#include "TileList.h"
#include "descriptor.h"
#include "mappicture.h"
#include "maptext.h"
#include "pngwriter.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace varlush;
using varlush::PngSettings;
using Clock = std::chrono::steady_clock;

namespace {

struct Trial {
    PngSettings settings;
    std::size_t bytes = 0;
    Clock::duration time{};
    std::unique_ptr<varlush::PngWriter> writer;
    varlush::ByteSink sink;
};

const char *strategyName(PngSettings::Strategy strategy)
{
    switch (strategy) {
    case PngSettings::Strategy::Default: return "default";
    case PngSettings::Strategy::Filtered: return "filtered";
    case PngSettings::Strategy::Rle: return "rle";
    case PngSettings::Strategy::HuffmanOnly: return "huffman";
    }
    return "?";
}

std::string filterNames(unsigned filters)
{
    if (filters == PngSettings::All)
        return "all";
    std::string names;
    const std::pair<unsigned, const char *> known[] = {{PngSettings::None, "none"},
                                                       {PngSettings::Sub, "sub"},
                                                       {PngSettings::Up, "up"},
                                                       {PngSettings::Average, "avg"},
                                                       {PngSettings::Paeth, "paeth"}};
    for (const auto &[bit, name] : known)
        if (filters & bit)
            names += (names.empty() ? "" : "+") + std::string(name);
    return names;
}

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

LevelSet sampleMap(int count)
{
    const Fd text(::open(VARLUSH_SAMPLE_MAP, O_RDONLY | O_CLOEXEC));
    const LevelSet sample = readMapText(text.get());
    LevelSet levels(count);
    for (int level = 1; level <= count; ++level)
        std::memcpy(levels.levelData(level), sample.levelData((level - 1) % sample.LevelCount() + 1),
                    CellsPerLevel * sizeof(Code));
    return levels;
}

LevelSet busyMap(int count)
{
    LevelSet levels(count);
    for (int level = 1; level <= count; ++level)
        for (int cell = 1; cell <= CellsPerLevel; ++cell) {
            const int column = columnOfCell(cell), row = rowOfCell(cell);
            const int code = (level * 7 + row * 5 + column * 3) % 6;
            levels.setMap(column, row, level, code == 5 ? (level + column) % 9 - 2 : code);
        }
    return levels;
}

struct Result {
    PngSettings settings;
    double milliseconds;
    double time; // beside the defaults
    double size;
};

bool same(const PngSettings &a, const PngSettings &b)
{
    return a.level == b.level && a.strategy == b.strategy && a.filters == b.filters && a.memoryLevel == b.memoryLevel;
}

std::string describe(const PngSettings &s)
{
    return "level " + std::to_string(s.level) + ", " + strategyName(s.strategy) + ", " + filterNames(s.filters) +
           ", memory " + std::to_string(s.memoryLevel);
}

std::vector<Result> run(const LevelSet &levels, const char *name, double scale)
{
    std::vector<Trial> trials;
    const PngSettings defaults = PngSettings::defaults();
    trials.push_back({defaults, 0, {}, nullptr, nullptr});
    using S = PngSettings::Strategy;
    auto add = [&](PngSettings settings) {
        for (const Trial &t : trials)
            if (same(t.settings, settings))
                return;
        trials.push_back({settings, 0, {}, nullptr, nullptr});
    };
    // Filters that cost little at the levels around the default one; the dear
    // ones (Paeth, and trying all five on every row) and zlib's larger tables
    // at the default level only; zlib's run-length strategy.
    for (const S strategy : {S::Default, S::Filtered}) {
        for (const unsigned filters : {PngSettings::None, PngSettings::Sub, PngSettings::Up})
            for (int level = 3; level <= 7; ++level)
                add({level, strategy, filters});
        for (const unsigned filters : {PngSettings::Paeth, PngSettings::All})
            add({6, strategy, filters});
        for (const unsigned filters : {PngSettings::None, PngSettings::Up})
            add({6, strategy, filters, 9});
    }
    add({1, S::Rle, PngSettings::Sub});
    add(PngSettings::chosen());

    const TileList tiles;
    const varlush::Picture picture(levels, 0, scale, tiles);
    QImage band(picture.size().width(), picture.tallestBand(), QImage::Format_RGB32);
    for (Trial &t : trials) {
        t.sink = [&t](const unsigned char *, std::size_t size) { t.bytes += size; };
        t.writer = std::make_unique<varlush::PngWriter>(t.sink, picture.size().width(), picture.size().height(),
                                                        band.dotsPerMeterX(), band.dotsPerMeterY(), t.settings);
    }
    Clock::duration drawing{};
    for (int i = 0; i < picture.bandCount(); ++i) {
        QImage rows(band.bits(), band.width(), picture.bandHeight(i), band.bytesPerLine(), QImage::Format_RGB32);
        const auto start = Clock::now();
        picture.drawBand(i, rows);
        drawing += Clock::now() - start;
        for (Trial &t : trials) {
            const auto begin = Clock::now();
            writeRows(*t.writer, rows);
            if (i + 1 == picture.bandCount())
                t.writer->finish();
            t.time += Clock::now() - begin;
        }
    }

    const Trial &base = trials.front();
    std::printf("map \"%s\", %d levels at scale %g: %d x %d pixels, %d bands; drawing them took %.0f ms\n\n", name,
                levels.LevelCount(), scale, picture.size().width(), picture.size().height(), picture.bandCount(),
                milliseconds(drawing));
    std::printf("%-5s %-9s %-10s %-6s %10s %12s %8s %8s\n", "level", "strategy", "filters", "memory", "encode ms",
                "bytes", "time", "size");
    std::vector<const Trial *> sorted;
    for (const Trial &t : trials)
        sorted.push_back(&t);
    std::sort(sorted.begin(), sorted.end(), [](const Trial *a, const Trial *b) { return a->time < b->time; });
    std::vector<Result> results;
    for (const Trial *t : sorted) {
        const Result r{t->settings, milliseconds(t->time), milliseconds(t->time) / milliseconds(base.time),
                       double(t->bytes) / double(base.bytes)};
        std::printf("%-5d %-9s %-10s %-6d %10.0f %12zu %7.2fx %7.2fx%s\n", t->settings.level,
                    strategyName(t->settings.strategy), filterNames(t->settings.filters).c_str(),
                    t->settings.memoryLevel, milliseconds(t->time), t->bytes, r.time, r.size,
                    t == &base                                 ? "   libpng's defaults, as Qt writes"
                    : same(t->settings, PngSettings::chosen()) ? "   what mptool render uses"
                                                               : "");
        results.push_back(r);
    }
    std::printf("\n");
    return results;
}

} // namespace

int main(int argc, char **argv)
{
    double scale = 4;
    int count = MaxLevels;
    std::string map = "both";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--levels") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--map") == 0)
            map = argv[i + 1];
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::vector<Result>> runs;
    if (map == "sample" || map == "both")
        runs.push_back(run(sampleMap(count), "sample", scale));
    if (map == "busy" || map == "both")
        runs.push_back(run(busyMap(count), "busy", scale));

    // Each setting by its time over all maps and its larger file beside the defaults.
    const Result *best = nullptr;
    double bestTime = 0, bestBase = 0, bestSize = 0;
    for (const Result &candidate : runs.front()) {
        double total = 0, base = 0, size = 0;
        for (const auto &other : runs)
            for (const Result &r : other)
                if (same(r.settings, candidate.settings)) {
                    total += r.milliseconds;
                    base += r.milliseconds / r.time;
                    size = std::max(size, r.size);
                }
        if (size <= 1.10 && (!best || total < bestTime)) {
            best = &candidate;
            bestTime = total;
            bestBase = base;
            bestSize = size;
        }
    }
    std::printf("fastest over the maps within 10 %% of the defaults' size: %s (%.2fx the time, at most %.2fx "
                "the size)\n",
                describe(best->settings).c_str(), bestTime / bestBase, bestSize);
    std::printf("mptool render uses:                                       %s\n",
                describe(PngSettings::chosen()).c_str());
    return 0;
}
