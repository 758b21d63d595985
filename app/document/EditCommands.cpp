// The undo steps, and the document's commands that make them. The steps
// change the map only through the document's operations, which say what
// changed; the document knows the steps only through QUndoCommand.
#include "EditCommands.h"

#include "MapDocument.h"

#include <QUndoStack>

#include <algorithm>
#include <atomic>

using namespace varlush;

// ----------------------------------------------------------- the commands

void MapDocument::advanceCell(int column, int row)
{
    push(new CellStep(*this, column, row));
}

void MapDocument::clearLevel()
{
    push(new ClearStep(*this));
}

// A refused command is checked here, before anything is pushed: QUndoStack::push
// drops the redo history before it looks at whether the step did anything, so
// a step that refused itself would still have cost the user their redo.
void MapDocument::addLevel()
{
    if (levels_.LevelCount() >= MaxLevels)
        return; // silently, as the level set itself refuses
    push(new AddStep(*this));
}

void MapDocument::deleteLevel()
{
    if (levels_.LevelCount() <= 1)
        return;
    push(new DeleteStep(*this));
}

// Moves between levels are no steps; they go round from the last to the first.
void MapDocument::previousLevel()
{
    showLevel(levels_.Level() > 1 ? levels_.Level() - 1 : levels_.LevelCount());
    afterChange();
}

void MapDocument::nextLevel()
{
    showLevel(levels_.Level() < levels_.LevelCount() ? levels_.Level() + 1 : 1);
    afterChange();
}

void MapDocument::goToLevel(int level)
{
    showLevel(level);
    afterChange();
}

namespace {

// The levels as numbers of 1 .. count, each once, in their order.
std::vector<int> sortedLevels(std::vector<int> levels, int count)
{
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    levels.erase(std::remove_if(levels.begin(), levels.end(), [count](int l) { return l < 1 || l > count; }),
                 levels.end());
    return levels;
}

} // namespace

bool MapDocument::moveLevels(std::vector<int> levels, int after)
{
    const int count = levels_.LevelCount();
    levels = sortedLevels(std::move(levels), count);
    if (levels.empty() || after < 0 || after > count)
        return false;
    // After a level that moves too: after the nearest one before it that stays.
    while (after > 0 && std::binary_search(levels.begin(), levels.end(), after))
        --after;
    std::vector<int> order;
    for (int level = 0; level <= count; ++level) {
        if (level > 0 && !std::binary_search(levels.begin(), levels.end(), level))
            order.push_back(level);
        if (level == after)
            order.insert(order.end(), levels.begin(), levels.end());
    }
    bool moves = false;
    for (int level = 1; level <= count; ++level)
        moves = moves || order[std::size_t(level - 1)] != level;
    if (!moves)
        return false;
    push(new MoveLevelsStep(*this, std::move(order), QStringLiteral("Перенести")));
    return true;
}

bool MapDocument::addLevels(int at, const std::vector<Code> &codes, const QString &text)
{
    const int count = int(codes.size() / CellsPerLevel);
    if (count < 1 || codes.size() % CellsPerLevel || levels_.LevelCount() + count > MaxLevels || at < 1 ||
        at > levels_.LevelCount() + 1)
        return false;
    push(new InsertLevelsStep(*this, at, codes, text));
    return true;
}

bool MapDocument::deleteLevels(std::vector<int> levels)
{
    levels = sortedLevels(std::move(levels), levels_.LevelCount());
    if (levels.empty() || int(levels.size()) >= levels_.LevelCount())
        return false;
    push(new RemoveLevelsStep(*this, levels, QStringLiteral("Удалить уровни")));
    return true;
}

bool MapDocument::changeLevels(std::vector<int> levels, const std::function<void(Code *)> &change, const QString &text)
{
    std::vector<LevelsStep::Level> changed;
    for (const int level : sortedLevels(std::move(levels), levels_.LevelCount())) {
        LevelsStep::Level one;
        one.level = level;
        std::copy_n(levels_.levelData(level), CellsPerLevel, one.before);
        std::copy_n(one.before, CellsPerLevel, one.after);
        change(one.after);
        if (!std::equal(one.before, one.before + CellsPerLevel, one.after))
            changed.push_back(one);
    }
    if (changed.empty())
        return false;
    push(new LevelsStep(*this, std::move(changed), text));
    return true;
}

void MapDocument::undo()
{
    undo_->undo();
}

void MapDocument::redo()
{
    undo_->redo();
}

QUndoCommand *MapDocument::replaceStep(const LevelSet &after, const QString &text)
{
    return new ReplaceStep(*this, after, text, !isClean());
}

void MapDocument::replaceStepGone(const ReplaceStep *step)
{
    replaceSteps_.erase(std::remove(replaceSteps_.begin(), replaceSteps_.end(), step), replaceSteps_.end());
}

std::vector<MapDocument::Replaced> MapDocument::replacedUnsaved() const
{
    std::vector<Replaced> found;
    // Only the steps Undo can reach: those done and not undone.
    for (const ReplaceStep *step : replaceSteps_) {
        if (!step->done() || !step->replacedUnsaved())
            continue;
        RecoveryRecord record;
        record.map = step->replaced();
        record.stamp = step->replacedStamp();
        record.changedSeconds = step->replacedChangedSeconds();
        record.changedNanoseconds = step->replacedChangedNanoseconds();
        found.push_back({step->replaceId(), std::move(record)});
    }
    return found;
}

// -------------------------------------------------------------- the steps

CellStep::CellStep(MapDocument &document, int column, int row)
    : document_(document), column_(column), row_(row), level_(document.levels().Level()),
      before_(document.levels().Map(column, row, level_)), after_(nextCode(before_))
{
    setText(QStringLiteral("Клетка"));
}

void CellStep::redo()
{
    document_.putCell(level_, column_, row_, after_);
}

void CellStep::undo()
{
    document_.putCell(level_, column_, row_, before_);
}

ClearStep::ClearStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    std::copy_n(document.levels().levelData(level_), CellsPerLevel, before_);
    setText(QStringLiteral("Очистить"));
}

void ClearStep::redo()
{
    static const Code empty[CellsPerLevel] = {};
    document_.putLevel(level_, empty);
}

void ClearStep::undo()
{
    document_.putLevel(level_, before_);
}

AddStep::AddStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    setText(QStringLiteral("Добавить"));
}

void AddStep::redo()
{
    static const Code empty[CellsPerLevel] = {};
    const bool added = document_.insertLevel(level_ + 1, empty);
    Q_ASSERT(added); // checked before the step was made
    Q_UNUSED(added);
}

void AddStep::undo()
{
    document_.removeLevel(level_ + 1, level_);
}

DeleteStep::DeleteStep(MapDocument &document) : document_(document), level_(document.levels().Level())
{
    std::copy_n(document.levels().levelData(level_), CellsPerLevel, codes_);
    setText(QStringLiteral("Удалить"));
}

void DeleteStep::redo()
{
    // The level after it goes on screen; after the last level, the one before.
    const int count = document_.levels().LevelCount();
    const bool deleted = document_.removeLevel(level_, level_ < count ? level_ : level_ - 1);
    Q_ASSERT(deleted); // checked before the step was made
    Q_UNUSED(deleted);
}

void DeleteStep::undo()
{
    document_.insertLevel(level_, codes_);
}

MoveLevelsStep::MoveLevelsStep(MapDocument &document, std::vector<int> order, const QString &text)
    : document_(document), order_(std::move(order)), inverse_(order_.size()), shownBefore_(document.levels().Level()),
      shownAfter_(shownBefore_)
{
    for (std::size_t i = 0; i < order_.size(); ++i) {
        inverse_[std::size_t(order_[i] - 1)] = int(i) + 1;
        if (order_[i] == shownBefore_)
            shownAfter_ = int(i) + 1;
    }
    setText(text);
}

void MoveLevelsStep::redo()
{
    document_.reorderLevels(order_, shownAfter_);
}

void MoveLevelsStep::undo()
{
    document_.reorderLevels(inverse_, shownBefore_);
}

InsertLevelsStep::InsertLevelsStep(MapDocument &document, int at, std::vector<Code> codes, const QString &text)
    : document_(document), at_(at), shownBefore_(document.levels().Level()), codes_(std::move(codes))
{
    setText(text);
}

void InsertLevelsStep::redo()
{
    const bool inserted = document_.insertLevels(at_, codes_.data(), int(codes_.size() / CellsPerLevel));
    Q_ASSERT(inserted); // checked before the step was made
    Q_UNUSED(inserted);
}

void InsertLevelsStep::undo()
{
    document_.removeLevels(at_, int(codes_.size() / CellsPerLevel), shownBefore_);
}

RemoveLevelsStep::RemoveLevelsStep(MapDocument &document, const std::vector<int> &levels, const QString &text)
    : document_(document), shownBefore_(document.levels().Level())
{
    for (const int level : levels) {
        if (runs_.empty() || runs_.back().first + int(runs_.back().codes.size() / CellsPerLevel) != level)
            runs_.push_back({level, {}});
        const Code *codes = document.levels().levelData(level);
        runs_.back().codes.insert(runs_.back().codes.end(), codes, codes + CellsPerLevel);
    }
    setText(text);
}

void RemoveLevelsStep::redo()
{
    // From the last run, so that the numbers of those before stay; the level
    // now where the first one was goes on screen (the one before, past the end).
    int left = document_.levels().LevelCount();
    for (const Run &run : runs_)
        left -= int(run.codes.size() / CellsPerLevel);
    const int show = std::min(runs_.front().first, left);
    for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
        const bool removed = document_.removeLevels(run->first, int(run->codes.size() / CellsPerLevel), show);
        Q_ASSERT(removed); // checked before the step was made
        Q_UNUSED(removed);
    }
}

void RemoveLevelsStep::undo()
{
    for (const Run &run : runs_)
        document_.insertLevels(run.first, run.codes.data(), int(run.codes.size() / CellsPerLevel));
    document_.showLevel(shownBefore_);
}

LevelsStep::LevelsStep(MapDocument &document, std::vector<Level> levels, const QString &text)
    : document_(document), levels_(std::move(levels)), shown_(document.levels().Level())
{
    setText(text);
}

void LevelsStep::put(bool after)
{
    for (const Level &level : levels_)
        document_.putLevel(level.level, after ? level.after : level.before);
    document_.showLevel(shown_);
}

void LevelsStep::redo()
{
    put(true);
}

void LevelsStep::undo()
{
    put(false);
}

namespace {

quint64 nextReplaceId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

// The cells whose codes differ between two maps of as many levels, in the
// order of the levels, rows and columns; none when the numbers differ (the
// number of levels is what changed then).
std::vector<CellAt> differingCells(const MapSnapshot &a, const MapSnapshot &b)
{
    std::vector<CellAt> cells;
    if (a.codes.size() != b.codes.size())
        return cells;
    for (std::size_t i = 0; i < a.codes.size(); ++i)
        if (a.codes[i] != b.codes[i]) {
            const int cell = int(i % CellsPerLevel) + 1;
            cells.push_back({int(i / CellsPerLevel) + 1, columnOfCell(cell), rowOfCell(cell)});
        }
    return cells;
}

} // namespace

ReplaceStep::ReplaceStep(MapDocument &document, const LevelSet &after, const QString &text, bool replacedUnsaved)
    : document_(document), before_(MapSnapshot::of(document.levels())), after_(MapSnapshot::of(after)),
      differing_(differingCells(before_, after_)), beforeStamp_(document.knownStamp(document.levels().MapFileName())),
      replacedUnsaved_(replacedUnsaved), id_(nextReplaceId())
{
    const RecoveryRecord now = document.record();
    beforeSeconds_ = now.changedSeconds;
    beforeNanoseconds_ = now.changedNanoseconds;
    setText(text);
    document.replaceStepMade(this);
}

ReplaceStep::~ReplaceStep()
{
    document_.replaceStepGone(this);
}

void ReplaceStep::redo()
{
    done_ = true;
    document_.replaceMap(after_, differing_);
}

void ReplaceStep::undo()
{
    done_ = false;
    document_.replaceMap(before_, differing_);
}
