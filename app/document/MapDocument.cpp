#include "MapDocument.h"

#include "filestamp.h"
#include "mapfile.h"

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

void MapDocument::showLevel(int level)
{
    const int from = levels_.Level();
    levels_.setLevel(level);
    if (levels_.Level() == from)
        return;
    MapChange change;
    change.kind = MapChange::Kind::LevelShown;
    change.level = levels_.Level();
    change.from = from;
    emit changed(change);
}

void MapDocument::putCell(int level, int column, int row, Code code)
{
    levels_.setMap(column, row, level, code);
    showLevel(level);
    MapChange change;
    change.level = level;
    change.cells.push_back({level, column, row});
    emit changed(change);
}

void MapDocument::putLevel(int level, const Code *codes)
{
    MapChange change;
    change.level = level;
    Code *cells = levels_.levelData(level);
    for (int cell = 1; cell <= CellsPerLevel; ++cell) {
        if (cells[cell - 1] == codes[cell - 1])
            continue;
        cells[cell - 1] = codes[cell - 1];
        change.cells.push_back({level, columnOfCell(cell), rowOfCell(cell)});
    }
    showLevel(level);
    emit changed(change);
}

bool MapDocument::insertLevel(int at, const Code *codes)
{
    return insertLevels(at, codes, 1);
}

bool MapDocument::insertLevels(int at, const Code *codes, int count)
{
    const int from = levels_.Level();
    if (count < 1 || levels_.LevelCount() + count > MaxLevels || at < 1 || at > levels_.LevelCount() + 1)
        return false;
    for (int i = 0; i < count; ++i)
        levels_.insertLevel(at + i, codes + std::size_t(i) * CellsPerLevel);
    levels_.setLevel(at);
    levelsMoved(MapChange::Kind::LevelsInserted, at, from, count);
    return true;
}

void MapDocument::levelsMoved(MapChange::Kind kind, int at, int from, int count)
{
    MapChange change;
    change.kind = kind;
    change.level = at;
    change.from = from;
    change.count = count;
    emit changed(change);
}

bool MapDocument::removeLevel(int at, int show)
{
    return removeLevels(at, 1, show);
}

bool MapDocument::removeLevels(int at, int count, int show)
{
    const int from = levels_.Level();
    if (count < 1 || at < 1 || at + count - 1 > levels_.LevelCount() || count >= levels_.LevelCount())
        return false;
    for (int i = 0; i < count; ++i) {
        levels_.setLevel(at);
        levels_.deleteLevel();
    }
    levels_.setLevel(show);
    levelsMoved(MapChange::Kind::LevelsRemoved, at, from, count);
    return true;
}

void MapDocument::reorderLevels(const std::vector<int> &order, int show)
{
    const int from = levels_.Level();
    const std::vector<Code> before = MapSnapshot::of(levels_).codes;
    int first = 0, last = 0;
    for (int level = 1; level <= int(order.size()); ++level) {
        const int was = order[std::size_t(level - 1)];
        if (was == level)
            continue;
        std::copy_n(before.data() + std::size_t(was - 1) * CellsPerLevel, CellsPerLevel, levels_.levelData(level));
        first = first ? first : level;
        last = level;
    }
    if (!first) {
        showLevel(show);
        return;
    }
    levels_.setLevel(show);
    levelsMoved(MapChange::Kind::LevelsMoved, first, from, last - first + 1);
}

void MapDocument::replaceMap(const MapSnapshot &map, std::vector<CellAt> differing)
{
    MapChange change;
    change.kind = MapChange::Kind::WholeMap;
    change.from = levels_.Level();
    levels_ = map.levels();
    change.level = levels_.Level();
    change.cells = std::move(differing);
    emit changed(change);
}

void MapDocument::open(const std::string &path)
{
    // Taken before reading: a file changed while it is read is one the next
    // save asks about.
    const FileStamp stamp = stampOf(path);
    // The map read comes with the file's name as its own.
    open(readMap(path, Streams::Refused), stamp);
}

void MapDocument::open(const LevelSet &read, const FileStamp &stamp)
{
    knownStamps_[read.MapFileName()] = stamp;
    // Shows level 1 of the map read, which is its file's.
    pushClean(replaceStep(read, QStringLiteral("Открыть")));
}

void MapDocument::newMap()
{
    LevelSet empty = levels_;
    empty.newMap();
    // Shows the empty level 1: nothing to recover.
    pushClean(replaceStep(empty, QStringLiteral("Новая")));
}

void MapDocument::restore(const RecoveryRecord &record)
{
    // What the ended editor knew of its file: a save asks only if someone
    // else wrote it since.
    knownStamps_[record.map.mapFileName] = record.stamp;
    push(replaceStep(record.map.levels(), QStringLiteral("Восстановить")));
}

MapDocument::SaveResult MapDocument::save(const std::string &path, SaveMode mode, const LockWaiter &whileLocked)
{
    SaveOptions options;
    options.streams = Streams::Refused;
    options.whileLocked = whileLocked;
    FileStamp known;
    // Only the map's own file is kept from being written over unasked.
    const bool checkOthers = mode == SaveMode::Keep && path == levels_.MapFileName();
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
