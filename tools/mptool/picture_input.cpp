#include "picture_input.h"

#include "cli.h"
#include "levellist.h"
#include "platform.h"
#include "printable.h"
#include "verbs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

using namespace varlush;

namespace mptool {

namespace {

// Refuses the picture's name `output` when it leads (links followed) to
// anything but a regular file: a FIFO nobody reads would hold a file manager
// for ever, and a socket, a device or a folder is no place for a picture.
// Looked at, not opened: a FIFO opened for writing even for a moment counts
// as a writer, and a reader waiting on it would take our letting go for the
// end of the picture. What is put at the name after this look is refused by
// the writing itself (Streams::Refused). Nothing there yet is a picture to
// make; a name that cannot be looked at is reported by the writing.
void refuseNonFileOutput(const std::string &output)
{
    struct stat st {};
    if (::stat(output.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return;
    if (S_ISDIR(st.st_mode))
        throw Refused("это папка, а не картинка", output);
    NotAFileError refused(NotAFileError::kindOf(st.st_mode), NotAFileError::Meant::Picture);
    refused.setSubject(output);
    throw refused;
}

} // namespace

Streams pictureStreams()
{
    const char *streams = std::getenv(StreamsVariable);
    return streams && std::strcmp(streams, "1") == 0 ? Streams::Allowed : Streams::Refused;
}

LevelSet readPictureMap(const RenderRequest &request)
{
    const bool toStandardOutput = isStandardStream(request.output);
    const std::string output = outputName(request.output);
    // Closed when the program started: a descriptor opened since may have
    // taken its number.
    if (toStandardOutput && standardOutputWasClosed())
        throw InOutError::fromErrno(EBADF, output);
    // A PNG would only garble a terminal. Told first, before anything is read
    // (from a terminal, say).
    refuseBinaryOnTerminal(request.output, "картинка");

    const Streams streams = pictureStreams();
    Inputs inputs(streams);
    LevelSet levels = inputs.readMap(request.map);
    // Drawing a map over itself would replace the map with its picture.
    inputs.refuseAsOutput(request.output);
    if (!isPngName(request.output))
        throw Refused("картинка записывается только как png, а не " + quoted(pictureExtension(request.output)) +
                          ": дайте файлу имя *.png",
                      output);
    if (streams == Streams::Refused && !toStandardOutput)
        refuseNonFileOutput(request.output);
    if (request.level > levels.LevelCount()) {
        LevelListError error = noSuchLevel(request.level, levels.LevelCount());
        error.setSubject(inputName(request.map));
        throw error;
    }
    return levels;
}

void writePictureOutput(const RenderRequest &request, const std::function<void(const std::string &path)> &write)
{
    const bool toStandardOutput = isStandardStream(request.output);
    const std::string output = outputName(request.output);
    try {
        write(toStandardOutput ? "/dev/stdout" : request.output);
    } catch (const NotAFileError &e) {
        // The writing tells of files in general; the file meant is a picture.
        NotAFileError refused(e.kind(), NotAFileError::Meant::Picture);
        refused.setSubject(output);
        throw refused;
    } catch (MapError &e) {
        // Named as the user named it: standard output is written through a
        // name of its own, which the user did not give.
        e.setSubject(output);
        throw;
    } catch (const std::bad_alloc &) {
        throw MapError(OutOfMemory, output);
    }
    if (toStandardOutput && ::close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw InOutError::fromErrno(errno, output);
}

} // namespace mptool
