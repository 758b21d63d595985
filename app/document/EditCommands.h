// The editor's commands as undo steps (QUndoCommand), one for each command
// that changes the level set. Each holds only what it changes and does its
// work through the document's operations (MapDocument.h), which say what
// changed; an undo or a redo shows the level it changed.
#pragma once

#include "MapChange.h"
#include "filestamp.h"
#include "levelset.h"

#include <QUndoCommand>

#include <vector>

class MapDocument;

// A cell advanced by one release.
class CellStep : public QUndoCommand {
public:
    CellStep(MapDocument &document, int column, int row);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    int column_, row_, level_;
    varlush::Code before_, after_;
};

// "Очистить": the level on screen emptied.
class ClearStep : public QUndoCommand {
public:
    explicit ClearStep(MapDocument &document);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    int level_;
    varlush::Code before_[varlush::CellsPerLevel];
};

// "Добавить": an empty level after the one on screen. The document makes none
// at 99 levels (MapDocument::addLevel).
class AddStep : public QUndoCommand {
public:
    explicit AddStep(MapDocument &document);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    int level_; // the level on screen before
};

// "Удалить": the level on screen removed. The document makes none for the
// only level.
class DeleteStep : public QUndoCommand {
public:
    explicit DeleteStep(MapDocument &document);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    int level_;
    varlush::Code codes_[varlush::CellsPerLevel];
};

// Levels put together elsewhere (the organiser's moves): the new order and
// the level on screen before and after (the one on screen moves with them).
class MoveLevelsStep : public QUndoCommand {
public:
    MoveLevelsStep(MapDocument &document, std::vector<int> order, const QString &text);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    std::vector<int> order_, inverse_;
    int shownBefore_, shownAfter_;
};

// Levels put in at one place (the organiser's duplicate, insert and paste).
// The document makes none past 99 levels (MapDocument::addLevels).
class InsertLevelsStep : public QUndoCommand {
public:
    InsertLevelsStep(MapDocument &document, int at, std::vector<varlush::Code> codes, const QString &text);
    void redo() override;
    void undo() override;

private:
    MapDocument &document_;
    int at_, shownBefore_;
    std::vector<varlush::Code> codes_;
};

// Levels taken out, wherever they are (the organiser's delete and cut). The
// document makes none that would leave no level.
class RemoveLevelsStep : public QUndoCommand {
public:
    RemoveLevelsStep(MapDocument &document, const std::vector<int> &levels, const QString &text);
    void redo() override;
    void undo() override;

private:
    // A run of neighbouring levels: the first one's number and their codes.
    struct Run {
        int first;
        std::vector<varlush::Code> codes;
    };
    MapDocument &document_;
    std::vector<Run> runs_; // in the order of the levels
    int shownBefore_;
};

// Several levels given other codes at once (the organiser's mirrors and
// turns): each level's codes before and after.
class LevelsStep : public QUndoCommand {
public:
    struct Level {
        int level;
        varlush::Code before[varlush::CellsPerLevel], after[varlush::CellsPerLevel];
    };
    LevelsStep(MapDocument &document, std::vector<Level> levels, const QString &text);
    void redo() override;
    void undo() override;

private:
    void put(bool after);
    MapDocument &document_;
    std::vector<Level> levels_;
    int shown_;
};

// The whole map replaced: "&Новая", "&Открыть", a map restored after a crash.
// Undoing it brings back the map, the level on screen and the file name. It
// remembers whether the map it replaced was saved, and what the editor knew
// of that map's file, so that unsaved work it replaced stays recoverable.
class ReplaceStep : public QUndoCommand {
public:
    ReplaceStep(MapDocument &document, const varlush::LevelSet &after, const QString &text, bool replacedUnsaved);
    ~ReplaceStep() override;
    void redo() override;
    void undo() override;

    // The map it replaced, when that held unsaved edits; its id stays the same
    // as long as the step lives.
    bool replacedUnsaved() const { return replacedUnsaved_; }
    // Done, and not undone since: the map it replaced is in the history.
    bool done() const { return done_; }
    const varlush::MapSnapshot &replaced() const { return before_; }
    const varlush::FileStamp &replacedStamp() const { return beforeStamp_; }
    std::int64_t replacedChangedSeconds() const { return beforeSeconds_; }
    std::int64_t replacedChangedNanoseconds() const { return beforeNanoseconds_; }
    quint64 replaceId() const { return id_; }

private:
    MapDocument &document_;
    varlush::MapSnapshot before_, after_;
    std::vector<CellAt> differing_;
    varlush::FileStamp beforeStamp_;
    std::int64_t beforeSeconds_ = 0, beforeNanoseconds_ = 0;
    bool replacedUnsaved_;
    bool done_ = false;
    quint64 id_;
};
