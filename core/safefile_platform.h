// The system's side of the safe save: the few calls through which the policy
// in safefile.cpp opens, identifies, locks, writes and replaces a file. Each
// system has its own (safefile_posix.cpp, safefile_win32.cpp); the choices
// between them (which road, what to check first, what to put back) are made in
// safefile.cpp only. Private to the core: not installed, not for the programs.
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

// Writes what `produce` makes through the process's own open descriptor `fd`,
// at its position, as a shell redirection would. Throws.
void writeThroughDescriptor(int fd, const Producer &produce, const std::string &path, Streams streams);

// ------------------------------------------------------------- the target

enum class Kind { Missing, Regular, Stream, Device };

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
    // For Kind::Stream: which kind, to name it when it is refused.
    NotAFileError::Kind stream = NotAFileError::Kind::Other;
    std::uint64_t size = 0;
    unsigned links = 0;
    FileId id;
    // The file's owner, group and mode where the system has them.
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;
};

// Opens what `path` names through the system, so that its rules for links and
// permissions apply: for writing, and for reading too where the file allows
// it; creating nothing (but a file a link to a free name points at, `made`),
// cutting nothing, waiting on nothing but a FIFO that `streams` allows, which
// is opened once, for writing, as any program writing to it would. A stream
// that `streams` refuses is reported (Kind::Stream, and which) and left
// unwritten, a FIFO not even opened; Kind::Missing when nothing is there.
Target openTarget(const std::string &path, Streams streams);

// Reads the open regular file's size, links, owner, group and mode again:
// another save may have changed them between the opening and the lock.
void inspect(Target &target, const std::string &path);

enum class Lock { Taken, Busy, Unsupported };
// Takes the lock that saves of one file hold against each other, without
// waiting; Unsupported where the file system keeps no locks.
Lock tryLock(File &file);

// A failed save through a link to a free name leaves that name free again.
void removeMade(const Target &target, const std::string &path);

// ------------------------------------------------------------ replacement

enum class Step { Done, Refused };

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
    // `existing` (links followed), or those of `path` for a new map. False
    // when they cannot be told for an existing file; throws for a new one.
    bool place(const std::string &path, const Target *existing);
    // Makes the file: 0600 for a replacement, or as a new file is made (the
    // umask, the folder's default ACL). Refused when the folder takes no new
    // entry for a replacement; throws otherwise.
    Step create(bool replacement, const std::string &path);
    File &file();
    // Gives the file what the user set on `old` (owner, group, ACLs,
    // attributes); Refused when it cannot be given.
    Step adopt(const Target &old);
    // After the contents: the old file's mode, which the writing could have
    // taken from a file of another owner. Throws.
    void settle(const Target &old, const std::string &path);
    // Names the file (flushed by the caller), closes it and renames it over the
    // target, whose file is let go of where the system replaces no open file.
    // Refused when the folder or the system will not let it replace the
    // target, or, for a new map, when another save made that name meanwhile
    // and holds it where open files cannot be replaced; throws otherwise.
    Step commit(Target *old, const std::string &path);
    // Removes the files beside the map that `isLeftover` takes for what a
    // killed save of it left and that no living save holds.
    void clearLeftovers(const std::function<bool(const Leftover &)> &isLeftover);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace varlush::saving
