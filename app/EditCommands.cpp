/*
 * Turns edits of the level set into steps that can be replayed both ways. Constructors only record
 * what going back or forth needs; the edit itself happens in redo(), which QUndoStack::push calls
 * at once, so a step must be built while the map is still unchanged. Steps keep a reference to the
 * EditedMap, which must outlive them.
 */
#include "EditCommands.h"

#include <algorithm>

using namespace varlush;

namespace {

// Puts `level` on screen, refreshing the indicator and the grid when that is
// another level than the one shown.
bool goTo(EditedMap &map, int level)
{
    // False tells put() that nothing was redrawn, so it still has to refresh the one cell.
    if (map.document().Level() == level)
        return false;
    map.document().setLevel(level);
    map.showLevel();
    return true;
}

} // namespace

// level_, before_ and after_ each feed the next, so they must stay declared in this order in the
// class.
CellStep::CellStep(EditedMap &map, int column, int row)
    : map_(map), column_(column), row_(row), level_(map.document().Level()),
      before_(map.document().Map(column, row, level_)), after_(nextCode(before_))
{
    setText(QStringLiteral("Клетка"));
}

void CellStep::put(Code code)
{
    map_.document().setMap(column_, row_, level_, code);
    if (!goTo(map_, level_))
        map_.showCell(column_, row_);
}

void CellStep::redo()
{
    put(after_);
}

void CellStep::undo()
{
    put(before_);
}

ClearStep::ClearStep(EditedMap &map) : map_(map), level_(map.document().Level())
{
    std::copy_n(map.document().levelData(level_), CellsPerLevel, before_);
    setText(QStringLiteral("Очистить"));
}

void ClearStep::redo()
{
    // clearLevel() takes no level number, and another level may be current by now.
    map_.document().setLevel(level_);
    map_.document().clearLevel();
    map_.showLevel();
}

void ClearStep::undo()
{
    std::copy_n(before_, CellsPerLevel, map_.document().levelData(level_));
    map_.document().setLevel(level_);
    map_.showLevel();
}

AddStep::AddStep(EditedMap &map) : map_(map), level_(map.document().Level())
{
    setText(QStringLiteral("Добавить"));
}

void AddStep::redo()
{
    map_.document().setLevel(level_);
    if (!map_.document().addLevel()) {
        setObsolete(true);
        return;
    }
    map_.showLevel();
}

void AddStep::undo()
{
    LevelSet &levels = map_.document();
    // With level 3 current at construction, the added level is 4: deleteLevel() needs it current,
    // then 3 is shown again.
    levels.setLevel(level_ + 1);
    levels.deleteLevel();
    levels.setLevel(level_);
    map_.showLevel();
}

DeleteStep::DeleteStep(EditedMap &map) : map_(map), level_(map.document().Level())
{
    std::copy_n(map.document().levelData(level_), CellsPerLevel, codes_);
    setText(QStringLiteral("Удалить"));
}

void DeleteStep::redo()
{
    map_.document().setLevel(level_);
    if (!map_.document().deleteLevel().deleted) {
        setObsolete(true);
        return;
    }
    map_.showLevel();
}

void DeleteStep::undo()
{
    map_.document().insertLevel(level_, codes_);
    map_.showLevel();
}

ReplaceStep::ReplaceStep(EditedMap &map, const LevelSet &after, const QString &text)
    : map_(map), before_(MapSnapshot::of(map.document())), after_(MapSnapshot::of(after))
{
    setText(text);
}

void ReplaceStep::redo()
{
    // The snapshot covers the whole map, so no level is selected first.
    map_.document() = after_.levels();
    map_.showLevel();
}

void ReplaceStep::undo()
{
    map_.document() = before_.levels();
    map_.showLevel();
}
