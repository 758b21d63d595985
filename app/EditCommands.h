// The editor's commands as undo steps (QUndoCommand), one for each command
// that changes the level set. Each holds only what it changes, and does its
// work through the level set's own operations; an undo or a redo shows the
// level it changed.
#pragma once

#include "levelset.h"

#include <QUndoCommand>

// What the steps work on: the editor's level set and its screen.
class EditedMap {
public:
    virtual ~EditedMap() = default;
    virtual varlush::LevelSet &document() = 0;
    // The level indicator and the whole grid show the level on screen anew.
    virtual void showLevel() = 0;
    // One cell of the level on screen shows its code anew.
    virtual void showCell(int column, int row) = 0;
};

// A cell advanced by one release.
class CellStep : public QUndoCommand {
public:
    CellStep(EditedMap &map, int column, int row);
    void redo() override;
    void undo() override;

private:
    void put(varlush::Code code);
    EditedMap &map_;
    int column_, row_, level_;
    varlush::Code before_, after_;
};

// "Очистить": the level on screen emptied.
class ClearStep : public QUndoCommand {
public:
    explicit ClearStep(EditedMap &map);
    void redo() override;
    void undo() override;

private:
    EditedMap &map_;
    int level_;
    varlush::Code before_[varlush::CellsPerLevel];
};

// "Добавить": an empty level after the one on screen. Refused at 99 levels:
// then it marks itself obsolete, and QUndoStack::push drops it, no step.
class AddStep : public QUndoCommand {
public:
    explicit AddStep(EditedMap &map);
    void redo() override;
    void undo() override;

private:
    EditedMap &map_;
    int level_; // the level on screen before
};

// "Удалить": the level on screen removed. Refused for the only level, as Add
// is at 99.
class DeleteStep : public QUndoCommand {
public:
    explicit DeleteStep(EditedMap &map);
    void redo() override;
    void undo() override;

private:
    EditedMap &map_;
    int level_;
    varlush::Code codes_[varlush::CellsPerLevel];
};

// The whole map replaced: "&Новая", "&Открыть", a map restored after a crash.
// Undoing it brings back the map, the level on screen and the file name.
class ReplaceStep : public QUndoCommand {
public:
    ReplaceStep(EditedMap &map, const varlush::LevelSet &after, const QString &text);
    void redo() override;
    void undo() override;

private:
    EditedMap &map_;
    varlush::MapSnapshot before_, after_;
};
