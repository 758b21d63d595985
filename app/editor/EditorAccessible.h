// What the editor's windows tell screen readers, through Qt's accessibility
// framework (AT-SPI on Linux, UI Automation on Windows): the grid is a table of
// 6 rows and 7 columns whose cells are named by their place and say what they
// hold; the level indicator and the grid are named after the level on screen,
// and changes are said through a herald. (The forms' own, the word box and
// the dialogs, are in app/forms/PasswordEdit.cpp; the cells and the grid send
// their own notices of a changed picture and a moved cursor.)
//
// Qt itself asks for an accessible object of each widget as it is shown, with
// or without a screen reader; the objects given here hold nothing but the
// widget and work everything out when a client asks. The notices below send
// nothing, and cost one check, while no client listens.
#pragma once

#include "Herald.h"
#include "MapChange.h"
#include "MapDocument.h"
#include "levelset.h"

#include <QMetaObject>
#include <QString>

#include <vector>

class CellGrid;
class QWidget;

// The name of what a cell holds, by the picture of its code: "пол", "большой
// ящик", "четыре маленьких ящика", "красное кольцо", "человек", or "код N"
// for a code without a picture.
QString tileName(int code);

// The name of the level on screen: "Уровень N из M".
QString levelName(int level, int levelCount);

// The name of a cell by its place: "ряд R, столбец C".
QString cellPlace(int column, int row);

// The grid shows a level (another one, or the same after a change): the level
// indicator and the grid are named after it, and clients learn that the
// cells may all have changed.
void levelShown(QWidget *indicator, CellGrid *grid, int level, int levelCount);

// What a command changed in the map, said (announce) once it is done: made
// before the command, it gathers what the document says changed as the
// command runs, and describes it as it goes out of scope. It says the level
// after Add or Delete or a change of the level on screen ("Уровень 2 из 3");
// the cell's place and content after one cell changed ("ряд 2, столбец 3,
// пол"), only the content when the grid's cursor is on it and nothing else is
// said, and the level first when the cell is on a level other than the one
// that was on screen; the level and the number of cells after several
// changed. `done` comes first ("Отменено: ..."); `refused` is said when
// nothing changed at all.
class SpokenChange {
public:
    SpokenChange(QWidget *window, const MapDocument &document, QString done = QString(), QString refused = QString());
    ~SpokenChange();
    SpokenChange(const SpokenChange &) = delete;
    SpokenChange &operator=(const SpokenChange &) = delete;

    // The text for `changes`, made from a map whose level `levelBefore` of
    // `countBefore` was on screen, to `after`; `cursorColumn` and `cursorRow`
    // tell where the grid's cursor is (0 when the grid has no focus).
    static QString describe(const std::vector<MapChange> &changes, int levelBefore, int countBefore,
                            const varlush::LevelSet &after, const QString &done, const QString &refused,
                            int cursorColumn = 0, int cursorRow = 0);

private:
    QWidget *window_;
    const MapDocument &document_;
    bool active_;
    int levelBefore_ = 0, countBefore_ = 0;
    std::vector<MapChange> changes_;
    QMetaObject::Connection listening_;
    QString done_, refused_;
};
