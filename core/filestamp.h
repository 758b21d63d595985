// What tells one version of a file from another without reading it: which
// file it is (device and inode, or Windows' volume and file index), its size
// when it was last written and when it last changed at all, to the nanosecond
// where the system keeps them. The change time (POSIX's ctime, Windows'
// ChangeTime) is kept because the time of writing can be put back by any
// program (touch -d): a file written in place at the same size with its old
// time of writing restored still tells itself apart by it.
// The editor takes a file's stamp when it reads or writes a map, and compares
// it before the next save, so that a map another program wrote meanwhile is
// never overwritten unasked.
#pragma once

#include <cstdint>
#include <string>

namespace varlush {

struct FileStamp {
    bool exists = false; // false: no file known, and the numbers mean nothing
    std::uint64_t device = 0;
    std::uint64_t file = 0; // inode, or Windows' 64-bit file index
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0; // since 1970 (POSIX) or 1601 (Windows)
    std::int64_t modifiedNanoseconds = 0;
    // False in a stamp kept by an older editor (a recovery record): its
    // change time is not known and not compared.
    bool knowsChange = false;
    std::int64_t changeSeconds = 0; // same epoch as modifiedSeconds
    std::int64_t changeNanoseconds = 0;

    friend bool operator==(const FileStamp &a, const FileStamp &b)
    {
        if (!a.exists || !b.exists)
            return a.exists == b.exists;
        return a.device == b.device && a.file == b.file && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
               a.modifiedNanoseconds == b.modifiedNanoseconds &&
               (!a.knowsChange || !b.knowsChange ||
                (a.changeSeconds == b.changeSeconds && a.changeNanoseconds == b.changeNanoseconds));
    }
    friend bool operator!=(const FileStamp &a, const FileStamp &b) { return !(a == b); }
};

// The stamp of the file `path` names now, through links as a save writes
// through them; not `exists` when there is none or it cannot be looked at
// (the save that follows reports why).
FileStamp stampOf(const std::string &path);

// Whether a save to a file whose stamp was `known` when the editor last read
// or wrote it would overwrite another program's work: the file is there and
// is not the one the editor knew. A file the editor never knew, or one
// deleted meanwhile, is simply written.
inline bool changedByOthers(const FileStamp &known, const FileStamp &now)
{
    return known.exists && now.exists && known != now;
}

} // namespace varlush
