#include "picture_input.h"

#include "cli.h"
#include "platform.h"
#include "verbs.h"

#include <cerrno>
#include <unistd.h>

using namespace varlush;

namespace mptool {

LevelSet readPictureMap(const RenderRequest &request, bool outputOpen, std::string &about)
{
    const bool toStandardOutput = isStandardStream(request.output);
    about = outputName(request.output);
    if (toStandardOutput && !outputOpen)
        throw InOutError::fromErrno(EBADF);
    // A PNG would only garble a terminal. Told first, before anything is read
    // (from a terminal, say).
    if (toStandardOutput && isTerminal(STDOUT_FILENO))
        throw Refused("картинка — двоичный файл, на терминал она не выводится; "
                      "направьте вывод в файл или в канал");

    Inputs inputs;
    LevelSet levels = inputs.readMap(request.map, about);
    // Drawing a map over itself would replace the map with its picture.
    about = outputName(request.output);
    inputs.refuseAsOutput(request.output);
    if (!isPngName(request.output))
        throw Refused("картинка записывается только как png, а не «" + pictureExtension(request.output) +
                      "»: дайте файлу имя *.png");
    about = inputName(request.map);
    if (request.level > levels.LevelCount())
        throw Refused("нет уровня " + std::to_string(request.level) +
                      " (уровней в карте: " + std::to_string(levels.LevelCount()) + ")");
    return levels;
}

std::string picturePath(const RenderRequest &request)
{
    return isStandardStream(request.output) ? "/dev/stdout" : request.output;
}

void finishPicture(const RenderRequest &request)
{
    if (isStandardStream(request.output) && ::close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw InOutError::fromErrno(errno);
}

} // namespace mptool
