/*
 * Undoable changes to the map, made to run both ways. A step reads the document as it is built, so
 * it must be made while the old state still stands. redo() makes the change and undo() brings the
 * old state back, both through edited(), and then the document is told. Apart from ReplaceStep,
 * which swaps whole maps, steps find their level by number, so they must be undone and redone in
 * strict order.
 */
#include "EditCommands.h"

#include "MapDocument.h"

#include <algorithm>
#include <atomic>

using namespace varlush;

// Members are initialised in the order the class declares them; before_ needs level_ and after_
// needs before_, so the declarations must keep that order.
CellStep::CellStep(MapDocument &document, int column, int row)
    : document_(document), column_(column), row_(row), level_(document.levels().Level()),
      before_(document.levels().Map(column, row, level_)), after_(nextCode(before_))
{
    setText(QStringLiteral("Клетка"));
}

void CellStep::put(Code code)
{
    // Written by level number, whichever level is current, and before goTo(), so that the code is
    // already in the map when the level changes.
    document_.edited().setMap(column_, row_, level_, code);
    if (!document_.goTo(level_))
        document_.cellEdited(column_, row_);
}

void CellStep::redo()
{
    put(after_);
}

void CellStep::undo()
{
    put(before_);
}

ClearStep::ClearStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    std::copy_n(document.levels().levelData(level_), CellsPerLevel, before_);
    setText(QStringLiteral("Очистить"));
}

void ClearStep::redo()
{
    document_.edited().setLevel(level_);
    document_.edited().clearLevel();
    document_.levelEdited();
}

void ClearStep::undo()
{
    std::copy_n(before_, CellsPerLevel, document_.edited().levelData(level_));
    document_.edited().setLevel(level_);
    document_.levelEdited();
}

AddStep::AddStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    setText(QStringLiteral("Добавить"));
}

void AddStep::redo()
{
    document_.edited().setLevel(level_);
    // Called outside Q_ASSERT, whose argument a release build does not run.
    const bool added = document_.edited().addLevel();
    Q_ASSERT(added); // checked before the step was made
    Q_UNUSED(added);
    document_.levelEdited();
}

void AddStep::undo()
{
    LevelSet &levels = document_.edited();
    // The added level stands right after level_: for a step made on level 2, level 3 is deleted
    // and level 2 selected again.
    levels.setLevel(level_ + 1);
    levels.deleteLevel();
    levels.setLevel(level_);
    document_.levelEdited();
}

DeleteStep::DeleteStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    std::copy_n(document.levels().levelData(level_), CellsPerLevel, codes_);
    setText(QStringLiteral("Удалить"));
}

void DeleteStep::redo()
{
    document_.edited().setLevel(level_);
    const bool deleted = document_.edited().deleteLevel().deleted;
    Q_ASSERT(deleted); // checked before the step was made
    Q_UNUSED(deleted);
    document_.levelEdited();
}

void DeleteStep::undo()
{
    document_.edited().insertLevel(level_, codes_);
    document_.levelEdited();
}

namespace {
quint64 nextReplaceId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}
} // namespace

ReplaceStep::ReplaceStep(MapDocument &document, const LevelSet &after, const QString &text, bool replacedUnsaved)
    : document_(document), before_(MapSnapshot::of(document.levels())), after_(MapSnapshot::of(after)),
      beforeStamp_(document.knownStamp(document.levels().MapFileName())), replacedUnsaved_(replacedUnsaved),
      id_(nextReplaceId())
{
    const RecoveryRecord now = document.record();
    beforeSeconds_ = now.changedSeconds;
    beforeNanoseconds_ = now.changedNanoseconds;
    setText(text);
    // Done last, with the fields filled. The destructor takes the step back out, so the document
    // must outlive it.
    document.replaceStepMade(this);
}

ReplaceStep::~ReplaceStep()
{
    document_.replaceStepGone(this);
}

void ReplaceStep::redo()
{
    done_ = true;
    document_.edited() = after_.levels();
    document_.levelEdited();
}

void ReplaceStep::undo()
{
    done_ = false;
    document_.edited() = before_.levels();
    document_.levelEdited();
}
