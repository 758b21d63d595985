// Writing a whole file so that a failure, a full disk or a crash never costs
// the old contents, and so that what the user set on the file stays as it was.
#pragma once

#include "filestamp.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace varlush {

// Whether a path may name a pipe, a socket or another stream. Opening or
// writing one can wait indefinitely for the other end: normal on a command
// line, where `<(...)` and FIFOs are everyday tools, but a window must never
// freeze on a name the user picked, so the editor refuses them at once.
enum class Streams { Allowed, Refused };

// How far a write goes before writeFileSafely returns. ToDisk: the new
// contents are on the disk (fsync), and survive a power cut; what a user saves
// is always written so. ToSystem: they are handed to the system, which keeps
// them whatever happens to the program (a crash, kill -9), and writes them to
// the disk within seconds; a power cut before then leaves the old contents or
// the new, whole, never a mixture on a journalling file system. Costs a
// fraction of ToDisk's time: the editor's recovery file, rewritten after each
// click, is written so.
enum class Flush { ToDisk, ToSystem };

// What a save waiting for another program's lock on its file is told to do
// by the one who asked for it.
enum class Wait { On, Cancel };

// Called every 50 ms or so while a save waits for a lock another program
// holds on its file, with the time waited so far; it may keep a window alive
// and give the user a way to call the save off.
using LockWaiter = std::function<Wait(std::chrono::milliseconds waited)>;

// How long a save waits, in all, for other programs to let go of its file.
constexpr std::chrono::milliseconds LockPatience = std::chrono::seconds(30);

// How a save goes, beyond the path and the contents.
struct SaveOptions {
    Streams streams = Streams::Allowed;
    Flush flush = Flush::ToDisk;
    // The file's stamp when the caller last read or wrote it, or none. Once the
    // save holds the file's lock, a file changed since (changedByOthers: a
    // file the caller never knew, or one deleted meanwhile, is simply written)
    // is left as it is, and ChangedByOthersError thrown.
    const FileStamp *expected = nullptr;
    // Told while the save waits for another program's lock; may cancel it.
    LockWaiter whileLocked;
    // The longest the save waits for locks held by others, counted from the
    // first wait however often the file is replaced meanwhile; then it gives
    // up with FileBusyError (TimedOut), writing nothing.
    std::chrono::milliseconds patience = LockPatience;
};

// Writes `bytes` as the whole contents of `path`. What happens depends on
// what the path names:
//
// - One of the process's own open descriptors (/dev/stdout, /dev/stderr,
//   /dev/fd/N, /proc/self/fd/N, also through links): the bytes are written
//   through that descriptor at its current position, as a shell redirection
//   would, and nothing is replaced or cut.
// - A regular file with one link: replaced atomically. The new contents go to
//   an unnamed temporary file in the same folder that is given the old file's
//   owner, group, mode, ACLs and extended attributes, flushed to disk and
//   renamed over the old one. A failure at any point leaves the old file as it
//   was and nothing behind.
// - A regular file whose replacement could not be the same file to its users
//   (more than one hard link, an owner or attribute the saver cannot give a
//   new file) or could not be made at all (a read-only or sticky folder, no
//   free inodes): written in place, over the old bytes, then cut to length and
//   flushed; if any step fails, the old bytes are put back.
// - No file yet: created in the same way as a replacement, appearing whole.
// - A device, or with Streams::Allowed a FIFO or socket: written in place.
//
// The file is always opened by the kernel first, so its rules for links in
// sticky folders and for permissions apply exactly as for any other opening.
// A regular file is locked while it is written or replaced, so that two saves
// at once leave one of the two, whole. Where its old bytes cannot be read back
// (a file its saver may write but not read), nothing is written over until
// the new length is sure to fit under the file-size limit and on the disk.
// A file-size limit is reported as a full disk instead of ending the process
// by SIGXFSZ. A lock another program holds is waited for as `options` say.
// Returns the stamp of the file written, taken as the save ends (not `exists`
// for a stream, a device or a descriptor). Throws InOutError, NotAFileError
// for a stream refused, ChangedByOthersError or FileBusyError, with `path` as
// the error's subject.
FileStamp writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, const SaveOptions &options);
void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path,
                     Streams streams = Streams::Allowed, Flush flush = Flush::ToDisk);

// Where the contents of a file go as they are made: each call writes `size`
// bytes after the ones before, or throws.
using ByteSink = std::function<void(const unsigned char *data, std::size_t size)>;

// Writes what `produce` hands to its sink, in that order, as the whole
// contents of `path`, in the same way as above, so that a file far larger
// than the memory at hand can be made without being held. `produce` is called
// when the file is ready to be written (a second time in the rare case that a
// replacement fails at its last step and the file is written in place
// instead); what it throws ends the writing and is thrown on. A replaced or
// newly made file is then left as it was (or not made); a file that must be
// written in place is not touched until all is made (it waits in a file of
// its own in $TMPDIR or /tmp) and gets its old bytes back if the copy fails;
// a descriptor, device or stream keeps what already went to it.
void writeFileSafely(const std::function<void(const ByteSink &)> &produce, const std::string &path,
                     Streams streams = Streams::Allowed);

// Writes `size` bytes at `data` through the open descriptor `fd` at its
// position, as writeFileSafely does for a path that names one of the
// process's own descriptors: whole, waiting on a non-blocking one, a
// file-size limit reported as a full disk. The descriptor stays open. Throws
// InOutError.
void writeToDescriptor(const unsigned char *data, std::size_t size, int fd);

// How the names of the temporary files of the map called `mapName` begin:
// "." + 8 hex digits of the map's own name + "~"; each is that and 6 random
// characters, TemporaryNameSize in all: short, so that they fit wherever the
// map's name fits however long that is, and telling which map they were meant
// for. A save killed between giving its temporary file a name and renaming it
// leaves one behind; a later save of the same map removes those that no
// living save holds and that are a minute old.
std::string temporaryPrefix(const std::string &mapName);
constexpr std::size_t TemporaryNameSize = 16;

// The descriptor of this process that `path` names (see above), or -1.
int ownDescriptorNamedBy(const std::string &path);

} // namespace varlush
