// mptool: inspect, build, compare and draw map files from the command line.
#include "cli.h"
#include "errors.h"
#include "mapfile.h"
#include "platform.h"
#include "printable.h"
#include "verbs.h"

#ifdef MPTOOL_PICTURES
#include "mappicture.h"

#include <QGuiApplication>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace varlush;
using namespace mptool;

namespace {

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

// Prints `text` whole on `stream`; false when the stream cannot take it.
bool print(std::FILE *stream, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

// Every failure is thrown as a MapError, and main reports it against the
// file (or stream) it concerns, `about`, which each command sets before each
// step: "mptool: NAME: MESSAGE". Paths and messages may carry bytes of the
// user's files and arguments, so they reach the terminal only through
// printable().
void reportFailure(const std::string &about, const std::string &message)
{
    print(stderr, "mptool: " + (about.empty() ? "" : printable(about) + ": ") + printable(message) + '\n');
}

void reportUsage(const std::string &command, const std::string &problem)
{
    print(stderr, (problem.empty() ? "" : "mptool: " + printable(problem) + '\n') + usageOf(command) +
                      "Подробнее: mptool --help\n");
}

int render(int argc, char **argv, std::string &about)
{
    const RenderRequest request = renderRequest(argc, argv);
#ifdef MPTOOL_PICTURES
    // `render` draws with Qt: fonts and the SVG renderer, but no screen, so
    // on the offscreen platform, which works with or without a display.
    // Only once the arguments are read: Qt sets the locale from the
    // environment, and the scale is read in the C locale.
    static int qtArgc = 1;
    static char qtName[] = "mptool";
    static char *qtArgv[] = {qtName, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    const QGuiApplication qt(qtArgc, qtArgv);
#endif
    renderMap(request, about);
    return 0;
}

struct Command {
    const char *name;
    int (*run)(int argc, char **argv, std::string &about);
    int troubleStatus; // the exit status of a failure
};

const Command commands[] = {
    {"info", info, 1}, {"dump", dump, 1}, {"pack", pack, 1}, {"pick", pick, 1},
    {"join", join, 1}, {"diff", diff, 2}, // like cmp: 1 means "they differ"
    {"render", render, 1},
};

} // namespace

int main(int argc, char **argv)
{
    preparePlatform(argc, argv);
    noteClosedStandardOutput();

    const std::string first = argc > 1 ? argv[1] : "";
    const bool help = first == "--help" || first == "-h";
    const bool version = first == "--version" || first == "-v";
    if ((help || version) && argc > 2) {
        reportUsage("", "лишний аргумент «" + std::string(argv[2]) + "»");
        return 2;
    }
    if (help || version || asksForHelp(argc, argv)) {
        std::string about = StandardOutput;
        try {
            writeStandardOutput(version ? versionText() : helpText(), about);
        } catch (const MapError &e) {
            reportFailure(about, e.what());
            return 1;
        }
        return 0;
    }

    const Command *command = nullptr;
    for (const Command &c : commands)
        if (first == c.name)
            command = &c;
    if (!command) {
        reportUsage("", first.empty() ? "не указана команда" : "нет такой команды: «" + first + "»");
        return 2;
    }
    std::string about; // what the failure, if any, concerns
    try {
        return command->run(argc, argv, about);
    } catch (const UsageError &e) {
        reportUsage(first, e.what());
        return 2;
    } catch (const std::bad_alloc &) {
        reportFailure(about, "не хватает памяти");
    } catch (const std::exception &e) {
        reportFailure(about, e.what());
    }
    return command->troubleStatus;
}
