// mptool: inspect and build map files from the command line.
#include "mapfile.h"
#include "maptext.h"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>

using namespace varlush;

namespace {

const char usage[] =
    "usage: mptool info MAP | mptool dump MAP | mptool pack TEXT MAP   (TEXT - reads standard input)\n";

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
    } catch (const MapError &e) {
        return fail(path, e.what());
    }
    std::cerr << usage;
    return 2;
}
