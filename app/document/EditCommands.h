// The editor's commands as undo steps (QUndoCommand), one for each command
// that changes the level set. Each holds only what it changes and does its
// work through the document's operations (MapDocument.h), which say what
// changed; an undo or a redo shows the level it changed.
#pragma once

#include "MapChange.h"
#include "filestamp.h"
#include "levelset.h"

#include <QUndoCommand>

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
