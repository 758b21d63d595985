/*
 * Turns levels into clipboard or drag data and back, passing them as one flat list of codes,
 * CellsPerLevel to a level, which becomes a LevelSet to be written both as map bytes and as text.
 */
#include "LevelTransfer.h"

#include "errors.h"
#include "mapfile.h"
#include "maptext.h"

#include <QMimeData>

using namespace varlush;

QString levelsMimeType()
{
    return QStringLiteral("application/x-varlush-levels");
}

std::vector<Code> codesOf(const LevelSet &map, const std::vector<int> &levels)
{
    std::vector<Code> codes;
    codes.reserve(levels.size() * CellsPerLevel);
    for (const int level : levels)
        codes.insert(codes.end(), map.levelData(level), map.levelData(level) + CellsPerLevel);
    return codes;
}

namespace {

LevelSet levelSetOf(const std::vector<Code> &codes)
{
    MapSnapshot snapshot;
    snapshot.codes = codes;
    return snapshot.levels();
}

} // namespace

QMimeData *levelsMimeData(const std::vector<Code> &codes)
{
    const LevelSet levels = levelSetOf(codes);
    const std::vector<unsigned char> bytes = encodeMap(levels);
    auto *data = new QMimeData;
    data->setData(levelsMimeType(), QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())));
    data->setText(QString::fromStdString(mapToText(levels)));
    return data;
}

std::vector<Code> levelsFrom(const QMimeData *data)
{
    // Where our own type is present, the text is not tried as a second chance: an error thrown in
    // decoding the bytes goes straight to the caller.
    if (data && data->hasFormat(levelsMimeType())) {
        const QByteArray bytes = data->data(levelsMimeType());
        return MapSnapshot::of(
                   decodeMap(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size())))
            .codes;
    }
    // Null data goes to the parser as an empty text, so this case needs no error of its own.
    const std::string text = data ? data->text().toStdString() : std::string();
    return MapSnapshot::of(mapFromText(text)).codes;
}
