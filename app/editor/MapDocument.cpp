#include "MapDocument.h"

#include "EditCommands.h"
#include "mapfile.h"

#include <QSignalBlocker>
#include <QUndoStack>

#include <algorithm>
#include <chrono>

using namespace varlush;

MapDocument::MapDocument(QObject *parent) : QObject(parent), undo_(new QUndoStack(this))
{
    // After each command, undo and redo, before the next input is handled.
    connect(undo_, &QUndoStack::indexChanged, this, [this] {
        if (!quiet_)
            afterChange();
    });
}

MapDocument::~MapDocument()
{
    // The steps refer to the document: they go first, quietly.
    QObject::disconnect(undo_, nullptr, this, nullptr);
    delete undo_;
}

bool MapDocument::isClean() const
{
    return undo_->isClean();
}

void MapDocument::push(QUndoCommand *step)
{
    undo_->push(step); // does it, too
}

void MapDocument::pushClean(QUndoCommand *step)
{
    // The record of a map that is about to be its file's would be written
    // only to be removed: one notice, after the map is clean.
    quiet_ = true;
    undo_->push(step);
    undo_->setClean();
    quiet_ = false;
    afterChange();
}

void MapDocument::afterChange()
{
    if (levels_.MapFileName() != lastName_) {
        lastName_ = levels_.MapFileName();
        emit fileNameChanged();
    }
    const bool clean = isClean();
    if (clean != lastClean_) {
        lastClean_ = clean;
        emit cleanChanged(clean);
    }
    emit modified();
}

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

void MapDocument::previousLevel()
{
    levels_.previousLevel();
    emit levelShown();
    afterChange();
}

void MapDocument::nextLevel()
{
    levels_.nextLevel();
    emit levelShown();
    afterChange();
}

void MapDocument::undo()
{
    undo_->undo();
}

void MapDocument::redo()
{
    undo_->redo();
}

bool MapDocument::goTo(int level)
{
    if (levels_.Level() == level)
        return false;
    levels_.setLevel(level);
    emit levelShown();
    return true;
}

void MapDocument::open(const LevelSet &read, const FileStamp &stamp)
{
    knownStamps_[read.MapFileName()] = stamp;
    // Shows level 1 of the map read, which is its file's.
    pushClean(new ReplaceStep(*this, read, QStringLiteral("Открыть"), !isClean()));
}

void MapDocument::newMap()
{
    LevelSet empty = levels_;
    empty.newMap();
    // Shows the empty level 1: nothing to recover.
    pushClean(new ReplaceStep(*this, empty, QStringLiteral("Новая"), !isClean()));
}

void MapDocument::restore(const RecoveryRecord &record)
{
    // What the ended editor knew of its file: a save asks only if someone
    // else wrote it since.
    knownStamps_[record.map.mapFileName] = record.stamp;
    push(new ReplaceStep(*this, record.map.levels(), QStringLiteral("Восстановить"), !isClean()));
}

MapDocument::SaveResult MapDocument::save(const std::string &path, bool checkOthers, const LockWaiter &whileLocked)
{
    SaveOptions options;
    options.streams = Streams::Refused;
    options.whileLocked = whileLocked;
    FileStamp known;
    if (const auto it = knownStamps_.find(path); checkOthers && it != knownStamps_.end()) {
        known = it->second;
        options.expected = &known;
    }
    const bool renamed = levels_.MapFileName() != path;
    levels_.setMapFileName(path);
    try {
        knownStamps_[path] = writeMap(levels_, path, options);
    } catch (const ChangedByOthersError &) {
        // Nothing written: the question comes first.
        if (renamed)
            afterChange();
        return SaveResult::ChangedByOthers;
    } catch (...) {
        afterChange();
        throw;
    }
    undo_->setClean(); // nothing left to recover; moves no index
    afterChange();
    return SaveResult::Saved;
}

void MapDocument::replaceStepGone(const ReplaceStep *step)
{
    replaceSteps_.erase(std::remove(replaceSteps_.begin(), replaceSteps_.end(), step), replaceSteps_.end());
}

FileStamp MapDocument::knownStamp(const std::string &path) const
{
    const auto known = knownStamps_.find(path);
    return known == knownStamps_.end() ? FileStamp{} : known->second;
}

void MapDocument::setKnownStamp(const std::string &path, const FileStamp &stamp)
{
    knownStamps_[path] = stamp;
}

RecoveryRecord MapDocument::record() const
{
    RecoveryRecord record;
    record.map = MapSnapshot::of(levels_);
    record.stamp = knownStamp(levels_.MapFileName());
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    record.changedSeconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    record.changedNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000;
    return record;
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
