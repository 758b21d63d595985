// mptool-render: `mptool render`, in a program of its own so that mptool's
// other commands start without Qt. mptool runs it in its place with its own
// arguments (the first is "render"), so it speaks as mptool.
#include "cli.h"
#include "errors.h"
#include "levellist.h"
#include "mappicture.h"
#include "platform.h"
#include "printable.h"
#include "render_request.h"
#include "verbs.h"

#include <QGuiApplication>

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>

using namespace varlush;
using namespace mptool;

namespace {

// What a failure while drawing concerns, for the message handler below.
std::string drawing;

// `outputOpen`: whether standard output was open when the program started
// (a descriptor opened since may have taken its number).
void drawMap(const RenderRequest &request, bool outputOpen)
{
    const bool toStandardOutput = isStandardStream(request.output);
    const std::string output = outputName(request.output);
    if (toStandardOutput && !outputOpen)
        throw InOutError::fromErrno(EBADF, output);
    // A PNG would only garble a terminal. Told first, before anything is read
    // (from a terminal, say).
    refuseBinaryOnTerminal(request.output, "картинка");

    Inputs inputs;
    const LevelSet levels = inputs.readMap(request.map);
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

    // Fonts for the level numbers and the SVG renderer, but no screen: the
    // offscreen platform works with or without a display. Started only once
    // the arguments are read (Qt sets the locale from the environment, and
    // the scale is read in the C locale) and nothing else stands in the way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char qtName[] = "mptool";
    static char *qtArgv[] = {qtName, nullptr};
    const QGuiApplication qt(qtArgc, qtArgv);
    drawing = output;
    try {
        varlush::writePicture(levels, request.level, request.scale, toStandardOutput ? "/dev/stdout" : request.output);
    } catch (MapError &e) {
        // Named as the user named it: standard output is written through a
        // name of its own, which the user did not give.
        e.setSubject(output);
        throw;
    } catch (const std::bad_alloc &) {
        throw MapError(OutOfMemory, output);
    }
    // Some file systems report a failed write only when the file is closed.
    if (toStandardOutput && ::close(STDOUT_FILENO) != 0 && errno != EINTR)
        throw InOutError::fromErrno(errno, output);
}

// Qt's own notes (about the runtime folder, say) mean nothing to a user of a
// command-line tool; only its serious complaints get through.
//
// One note is no note: Qt 6 fills large areas of a picture on threads of its
// own, and when one cannot be started (a limit on processes or on memory),
// it says so and then waits for ever for the work it handed that thread. So
// the program ends there, as for any failure. Nothing is lost: the picture is
// being made in a temporary file (unnamed where the system allows, else
// cleared by a later save), and a file written in place is not touched until
// the picture is whole.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        const qsizetype open = message.indexOf(QLatin1Char('('));
        const QString reason = open >= 0 ? message.mid(open) : QString();
        reportFailure(MapError("не удаётся запустить поток для рисования " + reason.toStdString(), drawing));
        ::_exit(1);
    }
    if (type == QtCriticalMsg || type == QtFatalMsg)
        reportFailure(MapError(message.toStdString()));
}

} // namespace

int main(int argc, char **argv)
{
    preparePlatform(argc, argv);
    noteClosedStandardOutput();
    const bool outputOpen = isOpenDescriptor(STDOUT_FILENO);
    qInstallMessageHandler(quietMessages);
    try {
        drawMap(readRenderRequest(argc, argv), outputOpen);
        return 0;
    } catch (const UsageError &e) {
        reportUsage("render", e.what());
        return 2;
    } catch (const MapError &e) {
        reportFailure(e);
    } catch (const std::bad_alloc &) {
        reportFailure(MapError(OutOfMemory));
    } catch (const std::exception &e) {
        reportFailure(MapError(e.what()));
    }
    return 1;
}
