// mptool: inspect, build, compare and draw map files from the command line.
#include "cli.h"
#include "errors.h"
#include "mapfile.h"
#include "platform.h"
#include "printable.h"
#include "render_launch.h"
#include "render_request.h"
#include "verbs.h"

#include <string>

using namespace varlush;
using namespace mptool;

namespace {

// Drawn by a program of its own, so that only `render` loads Qt. The
// arguments are read here first, so that wrong usage is told as for every
// command, and then handed on unchanged. Previews of a level are drawn by
// another, without Qt.
int render(int argc, char **argv)
{
    const RenderRequest request = readRenderRequest(argc, argv);
    runRenderer(isPreview(request) ? Renderer::Previews : Renderer::Pictures, argv);
}

struct Command {
    const char *name;
    int (*run)(int argc, char **argv);
    int troubleStatus; // the exit status of a failure
};

const Command commands[] = {
    {"info", info, 1},   {"dump", dump, 1},     {"pack", pack, 1},
    {"pick", pick, 1},   {"join", join, 1},     {"diff", diff, 2}, // like cmp: 1 means "they differ"
    {"check", check, 1}, {"render", render, 1},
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
        reportUsage("", "лишний аргумент " + quoted(argv[2]));
        return 2;
    }
    if (help || version || asksForHelp(argc, argv)) {
        try {
            writeStandardOutput(version ? versionText() : helpText());
        } catch (const MapError &e) {
            reportFailure(e);
            return 1;
        }
        return 0;
    }

    const Command *command = nullptr;
    for (const Command &c : commands)
        if (first == c.name)
            command = &c;
    if (!command) {
        reportUsage("", first.empty() ? "не указана команда" : "нет такой команды: " + quoted(first));
        return 2;
    }
    return runReporting(first, command->troubleStatus, [&] { return command->run(argc, argv); });
}
