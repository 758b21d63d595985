// The editor's recovery files: while it runs, the editor keeps its level set
// in a file of its own in $XDG_STATE_HOME/Varlush (~/.local/state/Varlush),
// rewritten after each command that changes it, and removes it when the map
// is saved or the editor ends normally. At the next start the files that no
// living editor holds are offered back.
#pragma once

#include "recovery.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QLockFile;
class QWidget;

class RecoveryKeeper {
public:
    RecoveryKeeper();
    ~RecoveryKeeper();

    // The folder of the recovery files: $XDG_STATE_HOME/Varlush, or
    // ~/.local/state/Varlush (on Windows, in the local application data).
    static QString folder();

    // Takes this editor's own record's name and lock, making the folder
    // (0700) when needed. False (and the editor keeps no record) when that
    // cannot be done.
    bool start();
    bool started() const { return bool(lock_); }

    // Asks about each record that no living editor holds, newest first, over
    // `parent`: Yes gives that record (the rest stay for the next start), No
    // sets it aside until this editor ends normally. Escape or the close box
    // leave it and the rest for the next start. A record that cannot be read
    // is named in a message and left where it is.
    std::optional<varlush::RecoveryRecord> offer(QWidget *parent);

    // After a command: writes `record` as this editor's, or, with none (the
    // map is as it was last read or saved), removes it. Once the record
    // restored by offer() has been written as this editor's, its old file goes.
    void keep(const varlush::RecoveryRecord *record);

    // The normal end: this editor's record and those set aside go, with
    // their locks.
    void finish();

    QString ownFile() const { return base_ + QStringLiteral(".rec"); }

private:
    struct Held {
        QString base; // the path without ".rec" or ".lock"
        std::unique_ptr<QLockFile> lock;
    };
    static void remove(Held &held);

    QString base_;
    std::unique_ptr<QLockFile> lock_;
    std::vector<Held> setAside_;
    std::optional<Held> restored_;
    bool written_ = false;
};
