// The editor's recovery files: while it runs, the editor keeps its level set
// in a file of its own in $XDG_STATE_HOME/Varlush (~/.local/state/Varlush),
// rewritten after each command that changes it, and removes it when the map
// is saved or the editor ends normally. At the next start the files that no
// living editor holds are offered back.
#pragma once

#include "recovery.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class MapDocument;
class QDir;
class QElapsedTimer;
class QLockFile;

class RecoveryKeeper {
public:
    RecoveryKeeper();
    ~RecoveryKeeper();
    RecoveryKeeper(const RecoveryKeeper &) = delete;
    RecoveryKeeper &operator=(const RecoveryKeeper &) = delete;

    // The folder of the recovery files: $XDG_STATE_HOME/Varlush, or
    // ~/.local/state/Varlush (on Windows, in the local application data).
    static QString folder();

    // Takes this editor's own record's name and lock, making the folder
    // (0700) when needed. False (and the editor keeps no record) when that
    // cannot be done.
    bool start();
    bool started() const { return bool(lock_); }

    // Why start() failed, in words for the user.
    QString startError() const { return startError_; }

    // What editors that ended abnormally left, as far as a bounded look
    // gets: the newest records are read for at most ScanTime, the rest wait
    // for the next start. Records that no living editor holds are held (their
    // locks taken) until the answers below. Records that cannot be read are
    // moved into the folder "damaged" beside them, never deleted, so that no
    // start reads them again. Lock files that dead editors left without a
    // record go too.
    struct Scan {
        std::vector<varlush::RecoveryRecord> records; // newest first
        QStringList unreadable;                       // the first NamedUnreadable, named
        int unreadableCount = 0;
        int unexamined = 0; // left for the next start
        QString asideFolder;
    };
    Scan scan();
    // The answers about scan().records[offered]: restored (the rest stay for
    // the next start), or set aside until this editor ends normally. What is
    // neither stays for the next start once leaveTheRest() is called.
    void restoreFrom(std::size_t offered);
    void setAside(std::size_t offered);
    void leaveTheRest();
    static constexpr int ScanTimeMs = 500;
    // At most this many unreadable records are named one by one.
    static constexpr int NamedUnreadable = 10;

    // Keeps the records of `document` from now on, after each of its changes:
    // its own (or none, when the map is as its file holds it), and one for
    // each map that Open, New or a restore replaced with unsaved edits that
    // Undo can still bring back.
    void watch(const MapDocument &document);

    // Called when a record could not be written, with why, once each time
    // writing goes from working (or the start) to failing.
    std::function<void(const QString &file, const QString &why)> onWriteFailed;

    // After a command: writes `record` as this editor's, or, with none (the
    // map is as it was last read or saved), removes it. Once the record
    // restored from the scan has been written as this editor's, its old file goes.
    void keep(const varlush::RecoveryRecord *record);

    // The normal end: this editor's record and those set aside go, with
    // their locks.
    void finish();

    QString ownFile() const { return base_ + QStringLiteral(".rec"); }
    // What the last scan() did with what dead editors left: damaged records
    // moved into "damaged", lock files without a record removed.
    int setAsideCount() const { return setAsideCount_; }
    int staleLocksRemoved() const { return staleLocksRemoved_; }
    // The records of replaced unsaved maps kept now.
    QStringList replacedFiles() const;

private:
    struct Held {
        QString base; // the path without ".rec" or ".lock"
        std::unique_ptr<QLockFile> lock;
    };
    static void remove(Held &held);
    void removeStaleLocks(const QDir &dir, const QElapsedTimer &clock);
    // Writes a record; false (and the failure reported) when it cannot.
    bool write(const varlush::RecoveryRecord &record, const QString &file);
    void keepReplaced(const MapDocument &document);

    QString base_;
    QString startError_;
    QMetaObject::Connection watching_;
    std::map<quint64, Held> replaced_; // by the id of the step that replaced the map
    bool failing_ = false;
    std::unique_ptr<QLockFile> lock_;
    std::vector<Held> offered_; // by the index in the last scan's records
    std::vector<Held> setAside_;
    std::optional<Held> restored_;
    bool written_ = false;
    int setAsideCount_ = 0;
    int staleLocksRemoved_ = 0;
};
