// The safe save's policy, the same on every system: which road a save takes
// (the process's own descriptor, a stream or a device, a new file, a file
// with one link replaced, otherwise a file written in place with its old
// bytes kept to put back), which files are refused, which failures of a
// replacement send it on to writing in place, what is checked before
// anything is touched, and what is put back when a step fails. The system
// calls behind each step are the primitives of safefile_platform.h, which
// only report what they find.
#include "safefile.h"

#include "errors.h"
#include "filestamp.h"
#include "safefile_platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace varlush {

using namespace saving;

namespace {

// Maps are small; a huge file that is no map is written without a copy.
constexpr std::uint64_t LargestCopy = std::uint64_t(64) << 20;

// How often a save waiting for a lock tells its caller so.
constexpr auto WaiterPeriod = std::chrono::milliseconds(50);

// How a step of a road ended: Refused sends the save on to another road.
enum class Step { Done, Refused };

// One call of writeFileSafely.
struct Job {
    const Producer &produce;
    const std::string &path;
    Streams streams;
    Flush flush;
    // The producer only hands over `size` bytes already made, so writing in
    // place needs no spool.
    bool inMemory;
    std::uint64_t size;
    const FileStamp *expected = nullptr;
    const LockWaiter *whileLocked = nullptr;
    std::chrono::milliseconds patience = LockPatience;
    // What the producer threw is thrown on as it is, about whatever it
    // concerns; the save's own errors are about the path.
    bool producerFailed = false;
    // The wait for others' locks, one for the whole save: when it began (if
    // it did), when it ends at the latest, when the caller is told next.
    bool waited = false;
    std::chrono::steady_clock::time_point waitBegan{}, waitEnds{}, nextWord{};
    // The stamp of the file written.
    FileStamp written{};
};

// Flushes the file to the disk, unless the caller leaves that to the system.
Error flushed(File &file, const Job &job)
{
    return job.flush == Flush::ToDisk ? sync(file) : Error{};
}

// Writes what `produce` makes at the file's position; returns how many bytes
// that was.
std::uint64_t writeProduced(File &file, const Producer &produce, Job &job)
{
    std::uint64_t total = 0;
    bool sinkFailed = false;
    try {
        produce([&](const unsigned char *data, std::size_t size) {
            if (const Error err = writeAll(file, data, size)) {
                sinkFailed = true;
                fail(err, job.path);
            }
            total += size;
        });
    } catch (...) {
        job.producerFailed = !sinkFailed;
        throw;
    }
    return total;
}

// Hands what was spooled to a sink, from the start.
Producer spooled(File &spool, const std::string &path)
{
    return [&spool, &path](const ByteSink &put) {
        std::vector<unsigned char> chunk(std::size_t(1) << 16);
        for (std::uint64_t at = 0;;) {
            const long long n = readAt(spool, chunk.data(), chunk.size(), at);
            if (n < 0)
                fail(lastError(), path);
            if (n == 0)
                return;
            put(chunk.data(), static_cast<std::size_t>(n));
            at += static_cast<std::uint64_t>(n);
        }
    };
}

// -------------------------------------------------------------- streams

bool isStream(Kind kind)
{
    return kind == Kind::Fifo || kind == Kind::Pipe || kind == Kind::Socket;
}

// A stream that the caller refuses: opening or writing one can wait for ever
// on its other end.
void refuseStream(Kind kind, Streams streams)
{
    if (streams == Streams::Allowed || !isStream(kind))
        return;
    throw NotAFileError(kind == Kind::Pipe     ? NotAFileError::Kind::Pipe
                        : kind == Kind::Socket ? NotAFileError::Kind::Socket
                                               : NotAFileError::Kind::Fifo);
}

// Writes what `produce` makes through the process's own open descriptor `fd`,
// at its position, as a shell redirection would; the descriptor stays open.
void writeThroughDescriptor(int fd, const Producer &produce, const std::string &path, Streams streams)
{
    Borrowed own = borrowDescriptor(fd, path);
    try {
        refuseStream(own.kind, streams);
        if (!own.writable)
            throw InOutError(InOutError::AccessDenied);
        produce([&](const unsigned char *data, std::size_t size) {
            if (const Error err = writeAll(own.file, data, size))
                fail(err, path);
        });
    } catch (...) {
        own.file.release();
        throw;
    }
    own.file.release();
}

// ------------------------------------------------------------------ lock

// One more moment of waiting for a lock another program holds, at most
// `pause` long; throws FileBusyError when the save's patience has run out or
// its caller calls it off.
void waitForLock(Job &job, std::chrono::milliseconds pause)
{
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (!job.waited) {
        job.waited = true;
        job.waitBegan = job.nextWord = now;
        job.waitEnds = now + job.patience;
    }
    if (now >= job.waitEnds)
        throw FileBusyError(FileBusyError::Reason::TimedOut);
    if (job.whileLocked && *job.whileLocked && now >= job.nextWord) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - job.waitBegan);
        if ((*job.whileLocked)(waited) == Wait::Cancel)
            throw FileBusyError(FileBusyError::Reason::Cancelled);
        job.nextWord = Clock::now() + WaiterPeriod;
    }
    // Never past the deadline, nor past the caller's next word when it has
    // a window to keep alive.
    auto until = std::min(job.waitEnds, Clock::now() + pause);
    if (job.whileLocked && *job.whileLocked)
        until = std::min(until, job.nextWord);
    std::this_thread::sleep_until(until);
}

// Waits for the lock that saves of one file hold against each other, so that
// two saves at once leave one whole map, never a mixture. False when, by the
// time it is held, the path names another file: a save that held it before
// replaced the file, and this one must start again on the new one. Otherwise
// the file is looked at afresh, as the save before may have changed its
// length, and, when the caller said which version of the file it knew, one
// another program changed since is left alone (ChangedByOthersError): only
// under the lock can no other save slip in between the look and the write.
bool lock(Target &target, Job &job)
{
    auto pause = std::chrono::milliseconds(1);
    while (tryLock(target.file) == Lock::Busy) {
        waitForLock(job, pause);
        pause = std::min(pause * 2, WaiterPeriod);
    }
    // Still the file the name leads to (through links, as the save writes).
    const FileStamp now = stampOf(job.path);
    if (!now.exists || FileId{now.device, now.file} != target.id)
        return false;
    if (job.expected && changedByOthers(*job.expected, now))
        throw ChangedByOthersError();
    inspect(target, job.path);
    return true;
}

// ---------------------------------------------------------------- in place

// Writes over a regular file's old bytes, then cuts it to length and flushes
// it. Nothing is cut first: until the new bytes are all written the file
// keeps its old length, and a failure puts the old bytes back. Where they
// could not be read to be put back, nothing is overwritten until the new
// length is sure to fit (the file-size limit, the room on the disk), and a
// failure never leaves the file longer than it was.
void writeOver(Target &target, const Producer &source, std::uint64_t size, Job &job)
{
    std::vector<unsigned char> old;
    bool haveOld = false;
    if (target.readable && target.size <= LargestCopy) {
        old.resize(static_cast<std::size_t>(target.size));
        haveOld = readAt(target.file, old.data(), old.size(), 0) == static_cast<long long>(old.size());
    }
    if (const Error err = secureLength(target.file, target.size, size))
        fail(err, job.path);
    try {
        if (const Error err = seek(target.file, 0))
            fail(err, job.path);
        const std::uint64_t written = writeProduced(target.file, source, job);
        if (written != target.size)
            if (const Error err = truncate(target.file, written))
                fail(err, job.path);
        if (const Error err = flushed(target.file, job))
            fail(err, job.path);
    } catch (...) {
        if (haveOld) {
            if (writeAt(target.file, old.data(), old.size(), 0) == 0 && truncate(target.file, target.size) == 0)
                flushed(target.file, job);
        } else if (size > target.size) {
            truncate(target.file, target.size);
        }
        throw;
    }
    // Taken while the lock still keeps other saves out.
    job.written = stampOf(job.path);
    if (const Error err = target.file.close())
        fail(err, job.path);
}

// A slow producer (a picture takes seconds) writing in place would leave the
// file half old, half new for as long as it runs, and broken for good if the
// program were killed meanwhile; so what it makes waits in a file of its own
// until it is all made, and then goes over the target in one short copy.
void writeInPlace(Target &target, Job &job)
{
    if (job.inMemory) {
        writeOver(target, job.produce, job.size, job);
        return;
    }
    File spool = spoolFile(job.path);
    const std::uint64_t size = writeProduced(spool, job.produce, job);
    writeOver(target, spooled(spool, job.path), size, job);
}

// ------------------------------------------------------------ replacement

// What a save killed between naming its temporary file and renaming it
// leaves: a file of the map's temporary names, plain and the user's own, that
// nobody has written for a minute (a living save may have just made it). One
// that a living save still holds is never removed (the primitives see to it).
bool isLeftover(const Leftover &file)
{
    return file.nameLength == TemporaryNameSize && file.plain && file.own && file.ageSeconds >= 60;
}

// A folder that takes no new entry although the map itself may be written:
// no right to add one, a read-only or sticky folder, no room or free inodes.
bool folderRefuses(Cause cause)
{
    return cause == Cause::NoRight || cause == Cause::NotAllowed || cause == Cause::ReadOnly || cause == Cause::NoRoom;
}

// Makes the temporary file; Refused where a replacement cannot be made there
// (the folder refuses it, a special file system makes no new entries, the
// map is held where that keeps it).
Step makeTemporary(Temporary &temp, bool replacement, const std::string &path)
{
    if (const Failure failed = temp.create(replacement)) {
        if (replacement &&
            (folderRefuses(failed.cause) || failed.cause == Cause::Missing || failed.cause == Cause::Held))
            return Step::Refused;
        fail(failed.error, path);
    }
    return Step::Done;
}

// A map of another user stays theirs: a replacement that cannot be given the
// old file's owner (and group) leaves the map to be written in place. Root
// saving another user's map, or a user saving a map of one of their groups,
// can give it; anyone else, and anyone on Windows, cannot. The new file
// takes the access lists and attributes the user set on the old one too.
Step adopt(Temporary &temp, const Target &old)
{
    if (!temp.ownedAs(old) && temp.giveOwner(old) != 0)
        return Step::Refused;
    return temp.copyAccess(old) ? Step::Done : Step::Refused;
}

// Names the temporary file, closes it and renames it over the target (`old`,
// none for a new map). Refused where a replacement cannot take the map's name
// (the folder refuses the name, a sticky folder lets only the owner replace
// the file, a file mounted over its name, another device, a file system
// without the rename, a map held open where that keeps it), or where a new
// map's name was taken meanwhile by another save that holds it so; the map
// is then written as it is now.
Step commit(Temporary &temp, Target *old, const std::string &path)
{
    if (const Failure failed = temp.name()) {
        if (old && folderRefuses(failed.cause))
            return Step::Refused;
        fail(failed.error, path);
    }
    if (const Error err = temp.close())
        fail(err, path);
    if (const Failure failed = temp.renameOver(old)) {
        const Cause c = failed.cause;
        if (c == Cause::Held ||
            (old && (c == Cause::NotAllowed || c == Cause::Busy || c == Cause::OtherDevice || c == Cause::Unsupported)))
            return Step::Refused;
        fail(failed.error, path);
    }
    return Step::Done;
}

// Replaces the regular file open as `target` by a new file holding what is
// made. Refused where the replacement cannot be the same file to its users
// (an owner, a group or an attribute the new file cannot be given) or cannot
// be made at all (a read-only or sticky folder, no free inodes): writing in
// place is then the road.
Step replace(Target &target, Job &job)
{
    Temporary temp;
    if (temp.place(job.path, &target) != 0 || makeTemporary(temp, true, job.path) == Step::Refused ||
        adopt(temp, target) == Step::Refused)
        return Step::Refused;
    writeProduced(temp.file(), job.produce, job);
    if (const Error err = temp.settle(target))
        fail(err, job.path);
    if (const Error err = flushed(temp.file(), job))
        fail(err, job.path);
    if (commit(temp, &target, job.path) == Step::Refused)
        return Step::Refused;
    job.written = stampOf(job.path);
    temp.clearLeftovers(isLeftover);
    return Step::Done;
}

// A name that does not exist yet: the map appears whole or not at all.
// Refused when another save made the name meanwhile and it must be saved
// over as it is now.
Step create(Job &job)
{
    Temporary temp;
    if (const Error err = temp.place(job.path, nullptr))
        fail(err, job.path);
    makeTemporary(temp, false, job.path);
    writeProduced(temp.file(), job.produce, job);
    if (const Error err = flushed(temp.file(), job))
        fail(err, job.path);
    if (commit(temp, nullptr, job.path) == Step::Refused)
        return Step::Refused;
    job.written = stampOf(job.path);
    temp.clearLeftovers(isLeftover);
    return Step::Done;
}

// ---------------------------------------------------------------- the road

void writeSafely(Job &job)
{
    const SaveScope scope;

    const int own = ownDescriptorNamedBy(job.path);
    if (own >= 0) {
        writeThroughDescriptor(own, job.produce, job.path, job.streams);
        return;
    }

    bool mayReplace = true;
    // Another save replacing the file between its opening and its locking
    // sends this one back to the start (the wait for its lock goes on where
    // it stood); a path that never settles is reported as a file held by
    // another program.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // A FIFO the caller refuses is not even opened.
        Target target = openTarget(job.path, job.streams == Streams::Allowed ? Fifos::Opened : Fifos::LookedAt);
        if (target.kind == Kind::Missing) {
            if (create(job) == Step::Done)
                return;
            continue;
        }
        refuseStream(target.kind, job.streams);
        if (target.kind != Kind::Regular) {
            // A stream or a device, written as it is.
            writeProduced(target.file, job.produce, job);
            if (const Error err = target.file.close())
                fail(err, job.path);
            return;
        }
        try {
            if (!lock(target, job))
                continue;
            if (mayReplace && target.links == 1) {
                if (replace(target, job) == Step::Done)
                    return;
                mayReplace = false;
                // Let go of on the way (Windows replaces no open file): opened
                // and locked again, to be written in place.
                if (!target.file.valid())
                    continue;
            }
            writeInPlace(target, job);
            return;
        } catch (...) {
            if (target.made)
                removeMade(target, job.path);
            throw;
        }
    }
    throw FileBusyError(FileBusyError::Reason::TimedOut);
}

void writeWith(Job &job)
{
    try {
        writeSafely(job);
    } catch (MapError &e) {
        if (!job.producerFailed && e.subject().empty())
            e.setSubject(job.path);
        throw;
    }
}

} // namespace

FileStamp writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, const SaveOptions &options)
{
    const Producer produce = [&](const ByteSink &put) { put(bytes.data(), bytes.size()); };
    Job job{produce, path, options.streams, options.flush, true, bytes.size()};
    job.expected = options.expected;
    job.whileLocked = &options.whileLocked;
    job.patience = options.patience;
    writeWith(job);
    return job.written;
}

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, Streams streams, Flush flush)
{
    const Producer produce = [&](const ByteSink &put) { put(bytes.data(), bytes.size()); };
    Job job{produce, path, streams, flush, true, bytes.size()};
    writeWith(job);
}

void writeFileSafely(const Producer &produce, const std::string &path, Streams streams)
{
    Job job{produce, path, streams, Flush::ToDisk, false, 0};
    writeWith(job);
}

void writeToDescriptor(const unsigned char *data, std::size_t size, int fd)
{
    const SaveScope scope;
    writeThroughDescriptor(
        fd, [&](const ByteSink &put) { put(data, size); }, std::string(), Streams::Allowed);
}

std::string temporaryPrefix(const std::string &mapName)
{
    // FNV-1a: a fixed, well-known spread of the name over 32 bits.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : mapName)
        hash = (hash ^ c) * 16777619u;
    static const char hex[] = "0123456789abcdef";
    std::string prefix = ".";
    for (int shift = 28; shift >= 0; shift -= 4)
        prefix += hex[(hash >> shift) & 0xf];
    return prefix + "~";
}

} // namespace varlush
