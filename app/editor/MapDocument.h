// The map being edited, apart from any window: its level set, its history of
// commands, the name of its file and what the editor knows of that file. The
// window forwards the user's commands here and paints what the signals say
// changed; the recovery keeper watches it and writes its record.
#pragma once

#include "filestamp.h"
#include "levelset.h"
#include "recovery.h"
#include "safefile.h"

#include <QObject>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QUndoCommand;
class ReplaceStep;
class QUndoStack;

class MapDocument : public QObject {
    Q_OBJECT
public:
    explicit MapDocument(QObject *parent = nullptr);
    ~MapDocument() override;

    const varlush::LevelSet &levels() const { return levels_; }
    QUndoStack *undoStack() const { return undo_; }
    // The map is as its file holds it (just read, saved, or new and untouched).
    bool isClean() const;

    // The user's commands. Those that change the level set are undo steps;
    // a refused one (Add at 99 levels, Delete of the only level) is none.
    void advanceCell(int column, int row);
    void clearLevel();
    void addLevel();
    void deleteLevel();
    void previousLevel();
    void nextLevel();
    void undo();
    void redo();

    // The whole map replaced by one a file holds (`read`, whose file name it
    // keeps), with the stamp that file had when it was read; the map is clean.
    void open(const varlush::LevelSet &read, const varlush::FileStamp &stamp);
    // An empty map of one level, no file name; clean.
    void newMap();
    // A map an editor that ended abnormally left: one undo step, not clean.
    void restore(const varlush::RecoveryRecord &record);

    enum class SaveResult { Saved, ChangedByOthers };
    // Writes the map to `path`, which becomes its file name (also when the
    // write fails: a later Save goes there); the map is then clean. With
    // `checkOthers`, a file another program wrote since this editor last read
    // or wrote it is not written (ChangedByOthers): the writer compares under
    // the file's lock, so nothing slips in between. The caller asks and calls
    // again without. `whileLocked` is told while another program holds the
    // file's lock, and may call the save off (FileBusyError). Throws MapError.
    SaveResult save(const std::string &path, bool checkOthers, const varlush::LockWaiter &whileLocked = {});

    // What the editor knew of the file at `path` when it last read or wrote
    // it (not `exists` when it never did).
    varlush::FileStamp knownStamp(const std::string &path) const;

    // The record of the map as it stands, for recovery after a crash.
    varlush::RecoveryRecord record() const;

    // Maps replaced by Open, New or a restore while they held unsaved edits,
    // which Undo can still bring back: each with an id that stays the same
    // while its step is in the history.
    struct Replaced {
        quint64 id;
        varlush::RecoveryRecord record;
    };
    std::vector<Replaced> replacedUnsaved() const;

    // For the undo steps (EditCommands.h): the level set they change, and the
    // notices of what they changed.
    varlush::LevelSet &edited() { return levels_; }
    // The level on screen becomes `level`; true when that is another one.
    bool goTo(int level);
    void cellEdited(int column, int row) { emit cellChanged(column, row); }
    void levelEdited() { emit levelShown(); }
    void setKnownStamp(const std::string &path, const varlush::FileStamp &stamp);
    // The whole-map steps alive, so that the replaced maps are found without
    // a walk through a history of any length.
    void replaceStepMade(const ReplaceStep *step) { replaceSteps_.push_back(step); }
    void replaceStepGone(const ReplaceStep *step);

signals:
    // One cell of the level on screen holds another code.
    void cellChanged(int column, int row);
    // Another level is on screen, or the level on screen changed as a whole,
    // or the number of levels did: the grid and the indicator show it anew.
    void levelShown();
    // The map's file name changed (Open, New, Save As, an undo of those).
    void fileNameChanged();
    // The map became clean (saved, read) or unsaved.
    void cleanChanged(bool clean);
    // Anything a recovery record holds changed: after every command, undo,
    // redo, move to another level and save. One notice for each.
    void modified();

private:
    void push(QUndoCommand *step);
    // A step after which the map is as its file holds it: one notice.
    void pushClean(QUndoCommand *step);
    void afterChange();

    varlush::LevelSet levels_;
    QUndoStack *undo_;
    std::map<std::string, varlush::FileStamp> knownStamps_;
    std::vector<const ReplaceStep *> replaceSteps_; // in the order made, which is the history's
    std::string lastName_;
    bool lastClean_ = true;
    bool quiet_ = false; // within pushClean
};
