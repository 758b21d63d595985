// The levels of a document as a list: each a small picture with its number,
// the level on screen marked, and for screen readers a name ("Уровень N") and
// what it holds. It follows the document's changes: a changed cell redraws
// its level's picture alone; levels put in, taken out or moved, the list anew.
#pragma once

#include "TileList.h"

#include <QAbstractListModel>
#include <QImage>

#include <vector>

class MapDocument;
struct MapChange;

class LevelListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The pictures' cells, in pixels: 7 x 6 of them make a level's picture,
    // small enough for all 99 levels, 8 in a row, beside the editor on a
    // screen of 1280 x 1024.
    static constexpr int CellPixels = 6;

    explicit LevelListModel(MapDocument *document, QObject *parent = nullptr);

    MapDocument *document() const { return document_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // What level `level` holds, for a screen reader: "человек, 3 больших
    // ящика, 2 кольца", or "пустой".
    static QString contentsOf(const MapDocument &document, int level);

private:
    void follow(const MapChange &change);
    QImage picture(int level) const;

    MapDocument *document_;
    varlush::TileList tiles_;
    mutable std::vector<QImage> pictures_; // by row; null until drawn
    int shown_;                            // the level on screen, marked
};
