// mptool: inspect and build map files from the command line.
#include "descriptor.h"
#include "mapfile.h"
#include "maptext.h"
#include "picture.h"
#include "printable.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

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

// Paths and messages may carry bytes of the user's files and arguments, so
// they reach the terminal only through printable().
int fail(const std::string &path, const std::string &message)
{
    std::cerr << "mptool: " << (path.empty() ? "" : printable(path) + ": ") << printable(message) << '\n';
    return 1;
}

// Writes the whole output to standard output and closes it: a full disk, a
// file-size limit or a closed output is a failure, never a quiet truncation.
// Straight to the descriptor rather than through std::cout, which would not
// say why a write failed.
int writeStandardOutput(std::string_view text)
{
    int error = 0;
    while (!text.empty() && error == 0) {
        const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
        if (written >= 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (errno != EINTR)
            error = errno;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        return fail("standard output", InOutError::fromErrno(error).what());
    return 0;
}

// Whether `path` names the file `opened` is, by device and inode, however it
// is spelt or linked. Terminals, pipes and sockets hold nothing that writing
// could destroy, so they never count; neither does a file not made yet.
bool sameStoredFile(const struct stat &opened, const std::string &path)
{
    struct stat other {};
    if (S_ISCHR(opened.st_mode) || S_ISFIFO(opened.st_mode) || S_ISSOCK(opened.st_mode) ||
        ::stat(path.c_str(), &other) != 0)
        return false;
    return opened.st_dev == other.st_dev && opened.st_ino == other.st_ino;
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
    return writeStandardOutput("levels " + std::to_string(levels.LevelCount()) + '\n' +
                               "bytes " + std::to_string(levels.LevelCount() * LevelBytes) + '\n' +
                               "codes outside 0..4 " + std::to_string(outside) + '\n');
}

int dump(const std::string &path)
{
    return writeStandardOutput(mapToText(readMap(path)));
}

// The text is read as it comes, a piece at a time, so memory stays bounded
// whatever arrives, and a bad text stops the reading where it goes wrong.
int pack(const std::string &textPath, const std::string &mapPath)
{
    const bool standardInput = textPath == "-";
    const Fd file(standardInput ? -1 : ::open(textPath.c_str(), O_RDONLY | O_CLOEXEC));
    const int text = standardInput ? STDIN_FILENO : file.get();
    if (text < 0)
        return fail(textPath, "не удаётся прочитать текст");
    struct stat opened {};
    if (::fstat(text, &opened) == 0) {
        if (S_ISDIR(opened.st_mode))
            return fail(textPath, "это папка, а не текст");
        // Packing a text over itself would replace the text with its map.
        if (sameStoredFile(opened, mapPath))
            return fail(mapPath, "это тот же файл, что и " +
                                     (standardInput ? std::string("стандартный ввод") : "текст " + textPath));
    }
    LevelSet levels;
    try {
        levels = readMapText(text);
    } catch (const MapTextError &e) {
        return fail(textPath, e.what());
    } catch (const InOutError &e) {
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
    // Drawing a map over itself would replace the map with its picture.
    struct stat map {};
    if (::stat(mapPath.c_str(), &map) == 0 && sameStoredFile(map, request.output))
        return fail(request.output, "это тот же файл, что и карта " + mapPath);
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
    // A file-size limit then makes a write fail with EFBIG ("Disk full"),
    // reported like any other failure, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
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
    } catch (const std::bad_alloc &) {
        return fail(path, "не хватает памяти");
    } catch (const std::exception &e) {
        return fail(path, e.what());
    }
    std::cerr << usage;
    return 2;
}
