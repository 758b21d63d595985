// mptool: inspect, build, compare and draw map files from the command line.
#include "cli.h"
#include "errors.h"
#include "mapfile.h"
#include "picture_input.h"
#include "platform.h"
#include "printable.h"
#include "render_launch.h"
#include "render_request.h"
#include "verbs.h"
#ifdef MPTOOL_PREVIEW
#include "preview.h"
#include "safefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <exception>
#include <new>
#include <string>

using namespace varlush;
using namespace mptool;

namespace {

#ifdef MPTOOL_PREVIEW
// A file manager's thumbnailer often makes the file for the preview itself,
// empty, and reads the preview through the descriptor it keeps (tumbler
// does): a preview put in its place under that name would never be seen.
// An empty file has nothing to lose, so it is written in place, and left
// empty again when that fails. -1 when `path` is no empty regular file.
int openEmptyFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void writePreviewInto(int fd, const LevelSet &levels, const RenderRequest &request)
{
    std::vector<unsigned char> bytes;
    writePreview(levels, request.level, request.size,
                 [&](const unsigned char *data, std::size_t size) { bytes.insert(bytes.end(), data, data + size); });
    try {
        writeToDescriptor(bytes.data(), bytes.size(), fd);
        if (::fsync(fd) != 0 && errno != EINVAL)
            throw InOutError::fromErrno(errno);
    } catch (...) {
        (void)!::ftruncate(fd, 0);
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw InOutError::fromErrno(errno);
}
#endif

// Drawn by a program of its own, so that only `render` loads Qt. The
// arguments are read here first, so that wrong usage is told as for every
// command, and then handed on unchanged. Previews of a level (--size, up to
// the size of the cells drawn at build time) are drawn here, without Qt, as
// fast as file managers want them (preview.h).
int render(int argc, char **argv, std::string &about)
{
    const RenderRequest request = readRenderRequest(argc, argv);
#ifdef MPTOOL_PREVIEW
    if (request.level > 0 && request.size > 0 && request.size <= MaxPreviewSize) {
        // Nothing has been opened since mptool started: descriptor 1 is still what it was.
        const LevelSet levels = readPictureMap(request, isOpenDescriptor(1), about);
        about = outputName(request.output);
        const int empty = isStandardStream(request.output) ? -1 : openEmptyFile(request.output);
        if (empty >= 0)
            writePreviewInto(empty, levels, request);
        else
            writePreview(levels, request.level, request.size, picturePath(request));
        finishPicture(request);
        return 0;
    }
#endif
    runRenderer(argv, about);
}

struct Command {
    const char *name;
    int (*run)(int argc, char **argv, std::string &about);
    int troubleStatus; // the exit status of a failure
};

const Command commands[] = {
    {"info", info, 1},     {"dump", dump, 1}, {"pack", pack, 1},
    {"pick", pick, 1},     {"join", join, 1}, {"diff", diff, 2}, // like cmp: 1 means "they differ"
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
