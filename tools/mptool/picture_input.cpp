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
#include <unistd.h>

using namespace varlush;

namespace mptool {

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

    const char *streams = std::getenv(StreamsVariable);
    Inputs inputs(streams && std::strcmp(streams, "1") == 0 ? Streams::Allowed : Streams::Refused);
    LevelSet levels = inputs.readMap(request.map);
    // Drawing a map over itself would replace the map with its picture.
    inputs.refuseAsOutput(request.output);
    if (!isPngName(request.output))
        throw Refused("картинка записывается только как png, а не " + quoted(pictureExtension(request.output)) +
                          ": дайте файлу имя *.png",
                      output);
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
