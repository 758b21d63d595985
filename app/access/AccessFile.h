// What the access word's store asks of the system about its one file: read
// it without being led astray by what stands at its name, keep it readable
// by its owner only, and put an unreadable one aside without losing it.
// AccessFile_posix.cpp and AccessFile_win32.cpp say how.
#pragma once

#include <QByteArray>
#include <QString>

namespace AccessFile {

enum class Found {
    Missing, // nothing at the name
    File,    // a file, or a link to one of the user's own regular files
    Refused, // a link to anything else; `why` says what, in one line
};

// What the name `path` leads to. A link is followed only to a regular file
// that belongs to the user running the program, and `*target` is then that
// file's own name, so that nothing is read, put aside or written through the
// link; a link that leads nowhere, to another user's file, to a device, a
// FIFO or a folder is refused. Without a link `*target` is `path`.
Found follow(const QString &path, QString *target, QString *why);

enum class Read {
    Missing,    // nothing at the name
    Done,       // the bytes, all of them
    NotRegular, // a folder, a FIFO, a device...: nothing was opened to read
    TooLarge,   // more than the limit
    Failed,     // it could not be read; `why` says why
};

// Reads the regular file `path`, at most `limit` bytes. Opens only a regular
// file (opening a device may do something), without waiting (on a FIFO put
// there meanwhile).
Read readSmall(const QString &path, qint64 limit, QByteArray *data, QString *why = nullptr);

// Makes a regular file that only its owner can read stand at `path`: creates
// an empty one when there is none (`*created` then true), or takes the
// others' rights away from the one there, whatever the umask. False, with
// the reason in `why`, when it cannot; then nothing is left changed.
bool makePrivate(const QString &path, bool *created, QString *why);

// Removes the empty file makePrivate created, when what was to go in it
// could not be written.
void removeCreated(const QString &path);

// Puts the file at `path` aside under a name beside it that nothing has yet
// (`path` + ".unreadable", or with a number after it), without copying or
// overwriting anything. The new name in `aside`.
bool setAside(const QString &path, QString *aside, QString *why);

// Whether only the owner can read and write the file at `path`.
bool isPrivate(const QString &path);

} // namespace AccessFile
