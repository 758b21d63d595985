// mptool-preview: previews of a level (`mptool render --level N --size S`, S up
// to 1120), drawn without Qt, for file managers, which ask for dozens at once
// (bench/README.md). mptool runs it in its place with its own arguments (the
// first is "render"), and the thumbnailer file of map files runs it directly,
// so it speaks as mptool.
#include "cli.h"
#include "errors.h"
#include "picture_input.h"
#include "platform.h"
#include "preview.h"
#include "render_request.h"
#include "safefile.h"
#include "verbs.h"

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace varlush;
using namespace mptool;

static_assert(mptool::MaxPreviewSize == varlush::MaxPreviewSize, "mptool sends previews that fit the cells");

namespace {

// A thumbnail client often makes the file for the preview itself, empty, and
// reads the preview through the descriptor it keeps (tumbler does): a
// preview put in that file's place under its name, as pictures are written,
// would never be seen. An empty file has nothing to lose, so it is written
// in place, and left empty again when that fails. -1 when `path` is no empty
// regular file of one name. Nothing else is opened here: a FIFO opened for
// writing even for a moment counts as a writer, and a reader waiting on it
// would take our letting go for the end of the picture.
int openEmptyFile(const std::string &path)
{
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_size != 0)
        return -1;
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && st.st_nlink == 1)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void writeInto(int fd, const LevelSet &levels, const RenderRequest &request)
{
    try {
        writePreview(levels, request.level, request.size,
                     [&](const unsigned char *data, std::size_t size) { writeToDescriptor(data, size, fd); });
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

void drawPreview(const RenderRequest &request)
{
    if (!isPreview(request))
        throw UsageError("mptool-preview рисует только уровень (--level) размером --size до 1120");
    const LevelSet levels = readPictureMap(request);
    // Where streams are refused, a FIFO or a socket put at the name since
    // readPictureMap looked is refused too, not waited on.
    const Streams streams = isStandardStream(request.output) ? Streams::Allowed : pictureStreams();
    writePictureOutput(request, [&](const std::string &path) {
        const int empty = isStandardStream(request.output) ? -1 : openEmptyFile(path);
        if (empty >= 0)
            writeInto(empty, levels, request);
        else
            writeFileSafely([&](const ByteSink &sink) { writePreview(levels, request.level, request.size, sink); },
                            path, streams);
    });
}

} // namespace

int main(int argc, char **argv)
{
    preparePlatform(argc, argv);
    noteClosedStandardOutput();
    return runReporting("render", 1, [&] {
        drawPreview(readRenderRequest(argc, argv));
        return 0;
    });
}
