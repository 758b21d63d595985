// mptool-render: `mptool render`, in a program of its own so that mptool's
// other commands start without Qt. mptool runs it in its place with its own
// arguments (the first is "render"), so it speaks as mptool.
#include "cli.h"
#include "errors.h"
#include "levellist.h"
#include "mappicture.h"
#include "picture_input.h"
#include "platform.h"
#include "printable.h"
#include "render_request.h"
#include "verbs.h"

#include <QGuiApplication>

#include <cerrno>
#include <string>
#include <unistd.h>

using namespace varlush;
using namespace mptool;

namespace {

// What a failure while drawing concerns, for the message handler below.
std::string drawing;

void drawMap(const RenderRequest &request)
{
    const LevelSet levels = readPictureMap(request);

    // Fonts for the level numbers and the SVG renderer, but no screen: the
    // offscreen platform works with or without a display. Started only once
    // the arguments are read (Qt sets the locale from the environment, and
    // the scale is read in the C locale) and nothing else stands in the way.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char qtName[] = "mptool";
    static char *qtArgv[] = {qtName, nullptr};
    const QGuiApplication qt(qtArgc, qtArgv);
    drawing = outputName(request.output);
    const double scale = request.size > 0 ? fittingScale(levels, request.level, request.size) : request.scale;
    writePictureOutput(request,
                       [&](const std::string &path) { varlush::writePicture(levels, request.level, scale, path); });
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
    qInstallMessageHandler(quietMessages);
    return runReporting("render", 1, [&] {
        drawMap(readRenderRequest(argc, argv));
        return 0;
    });
}
