// The map being edited, apart from any window: its level set, its history of
// commands, the name of its file and what the editor knows of that file. It
// reads and writes its file itself. The window forwards the user's commands
// here and paints what changed() says changed; the recovery keeper watches it
// and writes its record.
#pragma once

#include "MapChange.h"
#include "filestamp.h"
#include "levelset.h"
#include "recovery.h"
#include "safefile.h"

#include <QObject>
#include <QString>

#include <functional>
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
    // The level the user chose goes on screen (the organiser): no step.
    void goToLevel(int level);

    // The organiser's commands on several levels at once, each one undo step;
    // a refused one pushes nothing and returns false. `levels` are numbers
    // of levels, in any order, each once.
    // `levels` put together after level `after` (0: at the start) of the
    // numbering before the move; false when nothing would move.
    bool moveLevels(std::vector<int> levels, int after);
    // Levels of `codes` (42 a level) put in at `at` (1 .. count + 1), the
    // step named `text`; false past 99 levels or without a level.
    bool addLevels(int at, const std::vector<varlush::Code> &codes, const QString &text);
    // `levels` taken out; false when none would remain.
    bool deleteLevels(std::vector<int> levels);
    // Each of `levels` made `change`d (a mirror, a turn: 42 codes to 42);
    // false when no cell would change.
    bool changeLevels(std::vector<int> levels, const std::function<void(varlush::Code *)> &change, const QString &text);

    // The whole map replaced by the one the file at `path` holds, level 1 on
    // screen; the map is clean and `path` its file name. Only files are read:
    // a pipe or a device would hold the editor until something came from its
    // other end. Throws MapError, and then nothing changed.
    void open(const std::string &path);
    // The same with a map already read (`read`, whose file name it keeps),
    // and the stamp its file had before it was read.
    void open(const varlush::LevelSet &read, const varlush::FileStamp &stamp);
    // An empty map of one level, no file name; clean.
    void newMap();
    // A map an editor that ended abnormally left: one undo step, not clean.
    void restore(const varlush::RecoveryRecord &record);

    enum class SaveResult { Saved, ChangedByOthers };
    // Why the map is written where it is, which decides whether a file that
    // another program wrote since this editor last read or wrote it is
    // written over:
    enum class SaveMode {
        // Keeping the map's edits (Save, or the save question's dialog): its
        // own file, when another program changed it, is not written
        // (ChangedByOthers) until the user confirms.
        Keep,
        // A file the user chose to write (Save As), or confirmed to write over.
        WriteOver,
    };
    // Writes the map to `path`, which becomes its file name (also when the
    // write fails: a later Save goes there); the map is then clean. Streams
    // are refused. The writer compares with what this editor knew under the
    // file's lock, so nothing slips in between. `whileLocked` is told while
    // another program holds the file's lock, and may call the save off
    // (FileBusyError). Throws MapError.
    SaveResult save(const std::string &path, SaveMode mode, const varlush::LockWaiter &whileLocked = {});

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

    // The operations the undo steps (EditCommands.h) change the map through.
    // Each says what it changed (changed()), once, after the change.
    // `level` goes on screen (LevelShown, when it was not).
    void showLevel(int level);
    // One cell gets `code`; its level goes on screen first.
    void putCell(int level, int column, int row, varlush::Code code);
    // The 42 cells of `level` get `codes`; the level goes on screen first.
    void putLevel(int level, const varlush::Code *codes);
    // A level of `codes` put in at `at` (1 .. count + 1), which goes on
    // screen. False, with nothing changed, at 99 levels.
    bool insertLevel(int at, const varlush::Code *codes);
    // Level `at` taken out; `show` goes on screen. False for the only level.
    bool removeLevel(int at, int show);
    // The same for `count` levels of `codes` at once (one notice); the first
    // of them goes on screen. False, with nothing changed, past 99 levels.
    bool insertLevels(int at, const varlush::Code *codes, int count);
    // `count` levels from `at` taken out; `show` goes on screen. False when
    // none would remain.
    bool removeLevels(int at, int count, int show);
    // The levels rearranged: level i becomes what level `order[i - 1]` was
    // (`order` holds each level once); `show` goes on screen.
    void reorderLevels(const std::vector<int> &order, int show);
    // The whole map replaced by `map`; `differing`, the cells whose codes
    // are not the same as before, where the number of levels stays.
    void replaceMap(const varlush::MapSnapshot &map, std::vector<CellAt> differing);
    void setKnownStamp(const std::string &path, const varlush::FileStamp &stamp);
    // The whole-map steps alive, so that the replaced maps are found without
    // a walk through a history of any length (EditCommands.cpp).
    void replaceStepMade(const ReplaceStep *step) { replaceSteps_.push_back(step); }
    void replaceStepGone(const ReplaceStep *step);

signals:
    // What an operation changed: cells, the level on screen, the levels
    // themselves, or the whole map.
    void changed(const MapChange &change);
    // The map's file name changed (Open, New, Save As, an undo of those).
    void fileNameChanged();
    // The map became clean (saved, read) or unsaved.
    void cleanChanged(bool clean);
    // Anything a recovery record holds changed: after every command, undo,
    // redo, move to another level and save. One notice for each.
    void modified();

private:
    void push(QUndoCommand *step);
    // The step that replaces the whole map by `after` (EditCommands.cpp).
    QUndoCommand *replaceStep(const varlush::LevelSet &after, const QString &text);
    // A step after which the map is as its file holds it: one notice.
    void pushClean(QUndoCommand *step);
    void afterChange();
    // Says that `count` levels were put in, taken out or moved from `at`,
    // `from` on screen before.
    void levelsMoved(MapChange::Kind kind, int at, int from, int count = 1);

    varlush::LevelSet levels_;
    QUndoStack *undo_;
    std::map<std::string, varlush::FileStamp> knownStamps_;
    std::vector<const ReplaceStep *> replaceSteps_; // in the order made, which is the history's
    std::string lastName_;
    bool lastClean_ = true;
    bool quiet_ = false; // within pushClean
};
