// The system's side of the safe save: the few calls through which the policy
// in safefile.cpp opens, identifies, locks, writes and replaces a file. Each
// system has its own, in three files by concern: the target
// (safefile_target_*.cpp), reading and writing (safefile_io_*.cpp) and the
// temporary file of a replacement (safefile_temporary_*.cpp; what the
// systems share is in safefile_temporary.cpp). They report what they find:
// the kind of a file, what a failed step met. The choices (which road, what
// is refused, which failure means writing in place, what to check first,
// what to put back) are made in safefile.cpp only. Private to the core: not
// installed, not for the programs.
#pragma once

#include "errors.h"
#include "safefile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varlush::saving {

using Producer = std::function<void(const ByteSink &)>;

// A system error: errno on POSIX, GetLastError's code on Windows; 0 is none.
using Error = long;

// Throws the InOutError for `err`, about `path` (its subject).
[[noreturn]] void fail(Error err, const std::string &path);

// The error of the calling thread's last failed call.
Error lastError();

// An open file of the system (a descriptor, a handle), closed when it goes.
class File {
public:
    static constexpr std::intptr_t None = -1;
    File() = default;
    explicit File(std::intptr_t native) : native_(native) {}
    ~File() { reset(); }
    File(File &&other) noexcept : native_(other.release()) {}
    File &operator=(File &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    bool valid() const { return native_ != None && native_ != 0; }
    std::intptr_t native() const { return native_; }
    std::intptr_t release()
    {
        const std::intptr_t n = native_;
        native_ = None;
        return n;
    }
    // Closes the one held, if any (keeping the thread's last error), and
    // holds `native` instead.
    void reset(std::intptr_t native = None);
    // Closes now: 0 or the error (a network file system may report a full
    // disk only here).
    Error close();

private:
    std::intptr_t native_ = None;
};

// For as long as it lives, a write past the file-size limit fails (a full
// disk) instead of ending the process.
class SaveScope {
public:
    SaveScope();
    ~SaveScope();
    SaveScope(const SaveScope &) = delete;
    SaveScope &operator=(const SaveScope &) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ------------------------------------------------------------ contents

// Writes all `size` bytes at the file's position: 0 or the error. A write
// that stores nothing is a full disk.
Error writeAll(File &file, const unsigned char *data, std::size_t size);
// Writes all `size` bytes at `offset`; the position is left undefined.
Error writeAt(File &file, const unsigned char *data, std::size_t size, std::uint64_t offset);
// Reads up to `size` bytes at `offset`; how many came (fewer only at the end),
// or -1 when reading failed.
long long readAt(File &file, unsigned char *data, std::size_t size, std::uint64_t offset);
Error seek(File &file, std::uint64_t offset);
Error truncate(File &file, std::uint64_t size);
// Flushes the file's contents to the disk.
Error sync(File &file);
// Makes sure a file of `oldSize` bytes can grow to `newSize` before anything
// of it is overwritten: within the process's file-size limit, and with the
// room on the disk set aside. 0, or the error that refuses it, with the file
// as long as it was.
Error secureLength(File &file, std::uint64_t oldSize, std::uint64_t newSize);

// A file of its own in the user's temporary folder, gone when it is closed.
File spoolFile(const std::string &path);

// ------------------------------------------------------------- the target

// What a file is, as its system tells.
enum class Kind {
    Missing, // nothing at the name
    Regular, // a file with contents
    Fifo,    // a named pipe (on Windows, any pipe)
    Pipe,    // an anonymous pipe (a shell's |), reached through a descriptor
    Socket,
    Device, // a character or block device: a terminal, /dev/null, NUL
};

// What identifies a file on its system, whatever its names.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    bool operator==(const FileId &o) const { return device == o.device && number == o.number; }
    bool operator!=(const FileId &o) const { return !(*this == o); }
};

struct Target {
    File file;
    Kind kind = Kind::Missing;
    bool readable = false; // open for reading too: the old bytes can be read back
    bool viaLink = false;  // reached through a symbolic link
    bool made = false;     // created just now, through a link to a name still free
    std::uint64_t size = 0;
    unsigned links = 0;
    FileId id;
    // The file's owner, group and mode where the system has them.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// How a FIFO at the name is met: opened once, for writing, waiting for its
// reader as any program writing to it does; or only looked at, so that no
// reader waiting on it takes a passing writer for the whole stream.
enum class Fifos { Opened, LookedAt };

// Opens what `path` names through the system, so that its rules for links and
// permissions apply: for writing, and for reading too where the file allows
// it; creating nothing (but a file a link to a free name points at, `made`),
// cutting nothing, waiting on nothing but a FIFO that `fifos` opens. Whatever
// is there is reported with its kind; a FIFO looked at may be left unopened.
// Kind::Missing when nothing is there.
Target openTarget(const std::string &path, Fifos fifos);

// Reads the open regular file's size, links, owner, group and mode again:
// another save may have changed them between the opening and the lock.
void inspect(Target &target, const std::string &path);

enum class Lock { Taken, Busy, Unsupported };
// Takes the lock that saves of one file hold against each other, without
// waiting; Unsupported where the file system keeps no locks.
Lock tryLock(File &file);

// A failed save through a link to a free name leaves that name free again.
void removeMade(const Target &target, const std::string &path);

// The process's own open descriptor (Windows: the handle behind it), to be
// written through at its position; `file` is borrowed and must be let go of,
// never closed.
struct Borrowed {
    File file;
    Kind kind = Kind::Regular;
    bool writable = true; // not opened for reading only
};
// Looks at what the process's descriptor `fd` has open; throws, about `path`,
// where it is not open.
Borrowed borrowDescriptor(int fd, const std::string &path);

// ------------------------------------------------------------ replacement

// What a failed step of a temporary file met, as far as the saves tell the
// system's errors apart.
enum class Cause {
    Other,
    NoRight,     // the folder's rights refuse it (EACCES; Windows: access denied)
    NotAllowed,  // the system allows no such step there (EPERM: a sticky folder)
    ReadOnly,    // a read-only file system or medium
    NoRoom,      // no room, no free inodes, a quota, a folder of too many links
    Missing,     // no such entry (a special file system that makes none)
    FolderGone,  // the folder itself was removed meanwhile
    Busy,        // in use by the system (a mount point)
    Held,        // a file at the name is held open, which keeps it there (Windows)
    OtherDevice, // the rename would cross devices
    Unsupported, // the file system does not do it
};

// A step's outcome: no error, or the system's error and its cause.
struct Failure {
    Error error = 0;
    Cause cause = Cause::Other;
    explicit operator bool() const { return error != 0; }
};

// A file beside the map whose name begins as the map's temporary files do,
// as the system shows it, looked at through the very handle it would be
// removed by.
struct Leftover {
    std::size_t nameLength = 0;  // in the characters of the system's names
    bool plain = false;          // a regular file: no folder, link or device
    bool own = false;            // the user's own, with one link
    std::int64_t ageSeconds = 0; // since it was last written
};

// A new file beside the target, to be renamed over it once it holds the whole
// contents. Until then a save killed on the way leaves it unnamed, or named so
// that a later save of the same map clears it.
class Temporary {
public:
    Temporary();
    ~Temporary(); // discards the file unless it took the target's name
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Finds the folder and the name: those of the file the system opened for
    // `existing` (links followed, and checked to be that very file now), or
    // those of `path` for a new map. 0, or why they cannot be told.
    Error place(const std::string &path, const Target *existing);
    // Makes the file: 0600 to replace a file, or as a new file is made (the
    // umask, the folder's default ACL). On Windows a file to be replaced is
    // asked first whether it may be (Cause::Held where it may not).
    Failure create(bool replacement);
    File &file();
    // Whether the file has `old`'s owner (and group, where the system has
    // them).
    bool ownedAs(const Target &old) const;
    // Gives the file `old`'s owner and group: 0, or the error where this
    // user may not (Windows gives no file away here).
    Error giveOwner(const Target &old);
    // Gives the file what the user set on `old`: access lists, attributes.
    // False when they cannot be given.
    bool copyAccess(const Target &old);
    // After the contents: the old file's mode, which the writing could have
    // taken from a file of another owner. 0 or the error.
    Error settle(const Target &old);
    // Gives an unnamed file its short name, ready for the rename.
    Failure name();
    // Closes the file (flushed by the caller) where the system lets it be
    // closed before the rename: 0 or what closing reported.
    Error close();
    // Renames the file over the target, whose file (`old`; none for a new
    // map) is let go of where the system replaces no open file.
    Failure renameOver(Target *old);
    // Removes the files beside the map that `isLeftover` takes for what a
    // killed save of it left and that no living save holds.
    void clearLeftovers(const std::function<bool(const Leftover &)> &isLeftover);

private:
    // What the system keeps of the file besides the file itself, made in
    // the system's own file with the deleter that knows it.
    struct State;
    using Owned = std::unique_ptr<State, void (*)(State *)>;
    static Owned made();
    void discard();

    File file_;
    Owned state_;
};

} // namespace varlush::saving
