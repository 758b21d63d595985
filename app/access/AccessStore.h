// Where the access word is kept: the record (AccessRecord) under the key
// "record" of the [AccessWord] group of the program's settings file, the one
// QSettings() names, readable by its owner only.
//
// Only a missing entry means the built-in word. An entry that is present but
// does not parse within bounds, or a settings file that cannot be read as
// one (not a regular file, too large, not text in the INI form QSettings
// writes, a link to anything but one of the user's own regular files), is
// damaged: nobody's word should silently turn into the public one.
#pragma once

#include "AccessRecord.h"

#include <QString>

class AccessStore {
public:
    enum class Entry { Missing, Present, Damaged };

    // The program's settings file. Named directly, so that no other file
    // (the organisation's, the system-wide ones) is read for the word.
    static QString path();

    // The stored record, or Missing when there is none.
    static Entry load(AccessRecord *record);

    // What saving did, told as it happened.
    struct Saved {
        bool stored = false;
        // Not stored: what stood in the way, and what became of the file.
        QString why;
        // Stored: what else the user should know (a file put aside, a file
        // others can read).
        QString note;
    };

    // Stores `record` in place of any entry before it, keeping the file's
    // other settings. A file that cannot be read back as settings is never
    // overwritten: it is put aside (renamed) whole first, and the note says
    // where. A link is written through only to one of the user's own regular
    // files; any other is refused, and nothing is written.
    static Saved save(const AccessRecord &record);
};
