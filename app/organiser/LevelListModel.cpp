/*
 * Presents the levels of a document as rows of an item model, row r standing for level r + 1.
 * Views ask through data(), which has picture() draw a level the first time it is wanted and keep
 * the result. When the document changes, follow() drops the kept pictures that no longer hold and
 * tells the views which rows to ask for again. The cache has one slot per level and is indexed
 * without a check, so it must be resized whenever the number of levels changes.
 */
#include "LevelListModel.h"

#include "LevelTransfer.h"
#include "MapChange.h"
#include "MapDocument.h"
#include "mappicture.h"
#include "russian.h"

#include <QFont>
#include <QMimeData>
#include <QPalette>

#include <algorithm>

using namespace varlush;

LevelListModel::LevelListModel(MapDocument *document, QObject *parent)
    : QAbstractListModel(parent), document_(document), pictures_(std::size_t(document->levels().LevelCount())),
      shown_(document->levels().Level())
{
    connect(document_, &MapDocument::changed, this, &LevelListModel::follow);
}

// The levels are a flat list, so a valid parent, which would be one of the levels, has no rows
// below it.
int LevelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : document_->levels().LevelCount();
}

QImage LevelListModel::picture(int level) const
{
    // A reference into the cache, so that what is drawn below stays for the next call. Levels
    // count from 1, slots from 0.
    QImage &kept = pictures_[std::size_t(level - 1)];
    if (kept.isNull())
        kept = Picture(document_->levels(), level, double(CellPixels) / TileList::Size, tiles_).whole();
    return kept;
}

QString LevelListModel::contentsOf(const MapDocument &document, int level)
{
    // Indexed by code. Entries 1 to 4 are read below; entry 0 is counted but not told, so a level
    // of zeros alone leaves no parts and is called empty.
    int counts[MaxCodeWithPicture + 1] = {};
    int others = 0;
    const Code *codes = document.levels().levelData(level);
    // Any code outside 0..MaxCodeWithPicture would index past the array, so such codes are tallied
    // together in `others`.
    for (int cell = 0; cell < CellsPerLevel; ++cell)
        (codes[cell] >= 0 && codes[cell] <= MaxCodeWithPicture ? counts[codes[cell]] : others)++;
    // The player first, then what is moved, then where it goes.
    static const NounForms nouns[] = {
        {"", "", ""},
        {"большой ящик", "больших ящика", "больших ящиков"},
        {"четвёрка маленьких ящиков", "четвёрки маленьких ящиков", "четвёрок маленьких ящиков"},
        {"кольцо", "кольца", "колец"},
        {"человек", "человека", "человек"},
    };
    QStringList parts;
    if (counts[4] == 1)
        parts << QStringLiteral("человек");
    else if (counts[4] > 1)
        parts << QString::fromStdString(countOf(counts[4], nouns[4]));
    for (const int code : {1, 2, 3})
        if (counts[code])
            parts << QString::fromStdString(countOf(counts[code], nouns[code]));
    if (others)
        parts << QString::fromStdString(countOf(others, {"неизвестный код", "неизвестных кода", "неизвестных кодов"}));
    return parts.isEmpty() ? QStringLiteral("пустой") : parts.join(QStringLiteral(", "));
}

QVariant LevelListModel::data(const QModelIndex &index, int role) const
{
    // rowCount() asks the document itself, so an index kept from before levels were taken out
    // stops here instead of reaching a level that is gone.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const int level = index.row() + 1;
    const bool shown = level == document_->levels().Level();
    switch (role) {
    case Qt::DisplayRole: return shown ? QStringLiteral("▶ %1").arg(level) : QString::number(level);
    case Qt::DecorationRole: return picture(level);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        return shown ? contentsOf(*document_, level) + QStringLiteral("; в редакторе") : contentsOf(*document_, level);
    case Qt::AccessibleTextRole: return QStringLiteral("Уровень %1").arg(level);
    case Qt::FontRole:
        if (shown) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    case Qt::BackgroundRole: return shown ? QVariant(QPalette().color(QPalette::Midlight)) : QVariant();
    default: return QVariant();
    }
}

Qt::ItemFlags LevelListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Levels can be dragged but not dropped upon. Only the invalid index, the list's own ground,
    // is marked as taking drops.
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags | Qt::ItemIsDropEnabled;
}

Qt::DropActions LevelListModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions LevelListModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

QStringList LevelListModel::mimeTypes() const
{
    return {levelsMimeType(), QStringLiteral("text/plain")};
}

QMimeData *LevelListModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<int> levels;
    for (const QModelIndex &index : indexes)
        levels.push_back(index.row() + 1);
    // A selection need not come in the order of the levels; sorted, the dragged levels keep the
    // order they have in the map.
    std::sort(levels.begin(), levels.end());
    return levelsMimeData(codesOf(document_->levels(), levels));
}

void LevelListModel::follow(const MapChange &change)
{
    const int count = document_->levels().LevelCount();
    const int shown = document_->levels().Level();
    if (change.kind == MapChange::Kind::Cells || change.kind == MapChange::Kind::LevelShown) {
        // Only the pictures that changed, and the marks of the level on screen.
        std::vector<int> rows;
        if (change.kind == MapChange::Kind::Cells && !change.cells.empty()) {
            pictures_[std::size_t(change.level - 1)] = QImage();
            rows.push_back(change.level - 1);
        }
        // shown_ still holds the level marked before, so both rows are redrawn: the one that loses
        // the mark and the one that gets it.
        if (shown != shown_) {
            rows.push_back(shown_ - 1);
            rows.push_back(shown - 1);
            shown_ = shown;
        }
        // One row may be listed twice: if level 3 changed while the screen went from level 3 to 5,
        // rows 2, 2, 4 become 2, 4.
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        for (const int row : rows)
            if (row < count)
                emit dataChanged(index(row), index(row));
        return;
    }
    // Rows may now stand for other levels, so no kept picture can be relied on. The cache gets its
    // new size before endResetModel(), after which the views ask for data again.
    beginResetModel();
    pictures_.assign(std::size_t(count), QImage());
    shown_ = shown;
    endResetModel();
}
