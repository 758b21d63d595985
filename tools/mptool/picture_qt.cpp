#include "picture.h"

#include "TileList.h"
#include "mapfile.h"
#include "printable.h"
#include "render.h"

#include <QBuffer>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Qt's own notes (about the runtime folder, say) mean nothing to a user of a
// command-line tool; only its serious complaints get through.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        fprintf(stderr, "mptool: %s\n", varlush::printable(message.toStdString()).c_str());
}

} // namespace

std::string writePicture(const varlush::LevelSet &levels, const PictureRequest &request)
{
    // Pictures need fonts and the SVG renderer, not a screen: the offscreen
    // platform works on any machine, with or without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    static int argc = 1;
    static char name[] = "mptool";
    static char *argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    const TileList tiles;
    const QImage image = request.level > 0 ? render::renderLevel(levels, request.level, request.scale, tiles)
                                           : render::renderSheet(levels, request.scale, tiles);
    if (image.isNull())
        return "не хватает памяти для картинки";

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return "не удаётся закодировать PNG";
    // The same safe replacement as for maps: an old picture survives a failure.
    varlush::writeFileSafely(std::vector<unsigned char>(png.cbegin(), png.cend()), request.output);
    return {};
}
