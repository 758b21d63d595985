// mptool: inspect and build map files from the command line.
#include "mapfile.h"
#include "maptext.h"
#include "picture.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

using namespace varlush;

namespace {

const char usage[] =
    "usage: mptool info MAP\n"
    "       mptool dump MAP\n"
    "       mptool pack TEXT MAP                              (TEXT - reads standard input)\n"
    "       mptool render MAP -o OUT.png [--level N] [--scale S]   (S from 0.25 to 4)\n";

bool parseInt(const char *text, int &value)
{
    char *end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < -1000000 || parsed > 1000000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool parseScale(const char *text, double &value)
{
    char *end = nullptr;
    const double parsed = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(parsed) || parsed < MinPictureScale || parsed > MaxPictureScale)
        return false;
    value = parsed;
    return true;
}

int fail(const std::string &path, const std::string &message)
{
    std::cerr << "mptool: " << path << ": " << message << '\n';
    return 1;
}

int info(const std::string &path)
{
    const LevelSet levels = readMap(path);
    int outside = 0;
    for (int l = 1; l <= levels.LevelCount(); ++l)
        for (int i = 0; i < CellsPerLevel; ++i) {
            const Code c = levels.levelData(l)[i];
            if (c < 0 || c > MaxCodeWithPicture)
                ++outside;
        }
    std::cout << "levels " << levels.LevelCount() << '\n'
              << "bytes " << levels.LevelCount() * LevelBytes << '\n'
              << "codes outside 0..4 " << outside << '\n';
    return 0;
}

int dump(const std::string &path)
{
    const LevelSet levels = readMap(path);
    std::cout << mapToText(levels);
    return 0;
}

int pack(const std::string &textPath, const std::string &mapPath)
{
    std::string text;
    if (textPath == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(textPath, std::ios::binary);
        if (!in)
            return fail(textPath, "не удаётся прочитать текст");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    LevelSet levels;
    try {
        levels = mapFromText(text);
    } catch (const MapTextError &e) {
        return fail(textPath, e.what());
    }
    writeMap(levels, mapPath);
    return 0;
}

// render MAP -o OUT [--level N] [--scale S], the options in any order after
// the command. Returns -1 for wrong usage.
int render(int argc, char **argv)
{
    std::string mapPath;
    PictureRequest request;
    bool haveOutput = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-o" && hasValue) {
            request.output = argv[++i];
            haveOutput = !request.output.empty();
        } else if (arg == "--level" && hasValue) {
            if (!parseInt(argv[++i], request.level) || request.level < 1)
                return -1;
        } else if (arg == "--scale" && hasValue) {
            if (!parseScale(argv[++i], request.scale))
                return -1;
        } else if (mapPath.empty() && !arg.empty() && arg[0] != '-') {
            mapPath = arg;
        } else {
            return -1;
        }
    }
    if (mapPath.empty() || !haveOutput)
        return -1;

    LevelSet levels;
    try {
        levels = readMap(mapPath);
    } catch (const MapError &e) {
        return fail(mapPath, e.what());
    }
    if (request.level > levels.LevelCount())
        return fail(mapPath, "нет уровня " + std::to_string(request.level) + " (уровней в карте: " +
                                 std::to_string(levels.LevelCount()) + ")");
    try {
        const std::string problem = writePicture(levels, request);
        if (!problem.empty())
            return fail(request.output, problem);
    } catch (const MapError &e) {
        return fail(request.output, e.what());
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    std::string path;
    try {
        if ((command == "info" || command == "dump") && argc == 3) {
            path = argv[2];
            return command == "info" ? info(path) : dump(path);
        }
        if (command == "pack" && argc == 4) {
            path = argv[3];
            return pack(argv[2], path);
        }
        if (command == "render") {
            const int status = render(argc, argv);
            if (status >= 0)
                return status;
        }
    } catch (const MapError &e) {
        return fail(path, e.what());
    }
    std::cerr << usage;
    return 2;
}
