// mptool: inspect and build map files from the command line.
#include "descriptor.h"
#include "errors.h"
#include "mapfile.h"
#include "maptext.h"
#include "platform.h"
#include "printable.h"

#ifdef MPTOOL_PICTURES
#include "mappicture.h"

#include <QGuiApplication>
#endif

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace varlush;

namespace {

const char usage[] =
    "usage: mptool info MAP\n"
    "       mptool dump MAP\n"
    "       mptool pack TEXT MAP                              (TEXT - reads standard input)\n"
    "       mptool render MAP -o OUT.png [--level N] [--scale S]   (S from 0.25 to 4)\n";

// Wrong arguments: answered with the usage and exit status 2.
class UsageError : public MapError {
public:
    UsageError() : MapError(usage) {}
};

// Something mptool itself refuses to do.
class Refused : public MapError {
public:
    using MapError::MapError;
};

// Scales larger than this would make a 99-level sheet of more than half a gigabyte.
constexpr double MinPictureScale = 0.25;
constexpr double MaxPictureScale = 4.0;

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

// Every failure is thrown as a MapError, and main reports it against the
// file (or stream) it concerns, `about`, which each command sets before each
// step: "mptool: NAME: MESSAGE", exit status 1. Paths and messages may carry
// bytes of the user's files and arguments, so they reach the terminal only
// through printable().
int fail(const std::string &about, const std::string &message)
{
    std::cerr << "mptool: " << (about.empty() ? "" : printable(about) + ": ") << printable(message) << '\n';
    return 1;
}

// Writes the whole output to standard output and closes it: a full disk, a
// file-size limit or a closed output is a failure, never a quiet truncation.
// Straight to the descriptor rather than through std::cout, which would not
// say why a write failed.
void writeStandardOutput(std::string_view text, std::string &about)
{
    about = "standard output";
    int error = 0;
    while (!text.empty() && error == 0) {
        const ssize_t written = retryInterrupted([&] { return ::write(STDOUT_FILENO, text.data(), text.size()); });
        if (written >= 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else
            error = errno;
    }
    // Some file systems report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw InOutError::fromErrno(error);
}

void info(const std::string &path, std::string &about)
{
    about = path;
    const LevelSet levels = readMap(path);
    int outside = 0;
    for (int l = 1; l <= levels.LevelCount(); ++l)
        for (int i = 0; i < CellsPerLevel; ++i) {
            const Code c = levels.levelData(l)[i];
            if (c < 0 || c > MaxCodeWithPicture)
                ++outside;
        }
    writeStandardOutput("levels " + std::to_string(levels.LevelCount()) + '\n' +
                            "bytes " + std::to_string(levels.LevelCount() * LevelBytes) + '\n' +
                            "codes outside 0..4 " + std::to_string(outside) + '\n',
                        about);
}

void dump(const std::string &path, std::string &about)
{
    about = path;
    writeStandardOutput(mapToText(readMap(path)), about);
}

// The text is read as it comes, a piece at a time, so memory stays bounded
// whatever arrives, and a bad text stops the reading where it goes wrong.
void pack(const std::string &textPath, const std::string &mapPath, std::string &about)
{
    about = textPath;
    const bool standardInput = textPath == "-";
    const Fd file(standardInput ? -1 : openForReading(textPath));
    const int text = standardInput ? STDIN_FILENO : file.get();
    if (text < 0)
        throw Refused(errno == EISDIR ? "это папка, а не текст" : "не удаётся прочитать текст");
    if (isFolder(text))
        throw Refused("это папка, а не текст");
    // Packing a text over itself would replace the text with its map.
    about = mapPath;
    if (sameStoredFile(text, mapPath))
        throw Refused("это тот же файл, что и " +
                      (standardInput ? std::string("стандартный ввод") : "текст " + textPath));
    about = textPath;
    const LevelSet levels = readMapText(text);
    about = mapPath;
    writeMap(levels, mapPath);
}

struct RenderRequest {
    std::string map;
    std::string output;  // a PNG file, replaced only once the whole picture is written
    int level = 0;       // 1 .. LevelCount, or 0 for a contact sheet of every level
    double scale = 1.0;  // MinPictureScale .. MaxPictureScale
};

// render MAP -o OUT [--level N] [--scale S], the options in any order after
// the command. Throws UsageError.
RenderRequest renderRequest(int argc, char **argv)
{
    RenderRequest request;
    bool haveOutput = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-o" && hasValue) {
            request.output = argv[++i];
            haveOutput = !request.output.empty();
        } else if (arg == "--level" && hasValue) {
            if (!parseInt(argv[++i], request.level) || request.level < 1)
                throw UsageError();
        } else if (arg == "--scale" && hasValue) {
            if (!parseScale(argv[++i], request.scale))
                throw UsageError();
        } else if (request.map.empty() && !arg.empty() && arg[0] != '-') {
            request.map = arg;
        } else {
            throw UsageError();
        }
    }
    if (request.map.empty() || !haveOutput)
        throw UsageError();
    return request;
}

void renderMap(const RenderRequest &request, std::string &about)
{
    about = request.map;
    const LevelSet levels = readMap(request.map);
    if (request.level > levels.LevelCount())
        throw Refused("нет уровня " + std::to_string(request.level) + " (уровней в карте: " +
                      std::to_string(levels.LevelCount()) + ")");
    about = request.output;
    // Drawing a map over itself would replace the map with its picture.
    if (sameStoredFile(request.map, request.output))
        throw Refused("это тот же файл, что и карта " + request.map);
#ifdef MPTOOL_PICTURES
    render::writePicture(levels, request.level, request.scale, request.output);
#else
    throw Refused("mptool собран без Qt, картинки он не рисует");
#endif
}

#ifdef MPTOOL_PICTURES
// Qt's own notes (about the runtime folder, say) mean nothing to a user of a
// command-line tool; only its serious complaints get through.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "mptool: " << printable(message.toStdString()) << '\n';
}
#endif

} // namespace

int main(int argc, char **argv)
{
    preparePlatform(argc, argv);
#ifdef MPTOOL_PICTURES
    // `render` draws with Qt: fonts and the SVG renderer, but no screen, so
    // on the offscreen platform, which works with or without a display.
    static int qtArgc = 1;
    static char qtName[] = "mptool";
    static char *qtArgv[] = {qtName, nullptr};
    std::optional<QGuiApplication> qt;
#endif
    const std::string command = argc > 1 ? argv[1] : "";
    std::string about; // what the failure, if any, concerns
    try {
        if ((command == "info" || command == "dump") && argc == 3) {
            command == "info" ? info(argv[2], about) : dump(argv[2], about);
        } else if (command == "pack" && argc == 4) {
            pack(argv[2], argv[3], about);
        } else if (command == "render") {
            const RenderRequest request = renderRequest(argc, argv);
#ifdef MPTOOL_PICTURES
            // Only once the arguments are read: Qt sets the locale from the
            // environment, and the scale is read in the C locale.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            qInstallMessageHandler(quietMessages);
            qt.emplace(qtArgc, qtArgv);
#endif
            renderMap(request, about);
        } else {
            throw UsageError();
        }
    } catch (const UsageError &e) {
        std::cerr << e.what();
        return 2;
    } catch (const MapError &e) {
        return fail(about, e.what());
    } catch (const std::bad_alloc &) {
        return fail(about, "не хватает памяти");
    } catch (const std::exception &e) {
        return fail(about, e.what());
    }
    return 0;
}
