/*
 * Turns the cause of a failure into the text its exception carries. A constructor here passes its
 * code, reason or count to a free function that picks the wording, hands that text to MapError,
 * and keeps the cause for the accessors. The helpers are free functions because the text is needed
 * while the base is being built, before the class's own members exist. For a failed system call,
 * fromErrno first maps errno to a table code, looking at the file system when the errno alone is
 * ambiguous, and then attaches the path as subject. The kindOf functions classify what was opened,
 * for the caller to build a NotAFileError from.
 */
#include "errors.h"

#include "paths.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace varlush {

namespace {

std::string inOutMessage(InOutError::Code code, int systemError)
{
    switch (code) {
    case InOutError::FileNotFound: return "File not found";
    case InOutError::InvalidFilename: return "Invalid filename";
    case InOutError::TooManyOpenFiles: return "Too many open files";
    case InOutError::AccessDenied: return "File access denied";
    case InOutError::ReadBeyondEnd: return "Read beyond end of file";
    case InOutError::DiskFull: return "Disk full";
    case InOutError::Other: break;
    }
    // Reached for Other, where the number is the one clue left: errno 5 gives "I/O error 5".
    return "I/O error " + std::to_string(systemError);
}

// A folder removed while it was in use (the current folder, say) can still be
// looked at, but holds no names any more: it has no links left.
bool folderExists(const std::string &folder)
{
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0;
}

// The table's code for an errno, or Other.
InOutError::Code codeOf(int err, const std::string &path)
{
    switch (err) {
    // ENOENT alone does not say which part of the path is missing. With a/b.map, an existing
    // folder a means the file is missing; without a, the name itself is invalid. The stat made
    // here may change errno, but err is a copy and stays as it was.
    case ENOENT: return folderExists(folderOf(path)) ? InOutError::FileNotFound : InOutError::InvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG: return InOutError::InvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return InOutError::AccessDenied;
    case EMFILE:
    case ENFILE: return InOutError::TooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    // Guarded because not every platform defines EDQUOT; a used-up quota is reported like a full
    // disk.
    case EDQUOT:
#endif
        return InOutError::DiskFull;
    default: return InOutError::Other;
    }
}

} // namespace

InOutError::InOutError(Code code, int systemError)
    : MapError(inOutMessage(code, systemError)), code_(code), systemError_(systemError)
{}

InOutError::InOutError(Code code, int systemError, const std::string &message)
    : MapError(message), code_(code), systemError_(systemError)
{}

// Zero records that no system call failed.
InOutError::InOutError(Code code) : InOutError(code, 0) {}

InOutError InOutError::fromErrno(int err, const std::string &path)
{
    InOutError error(codeOf(err, path), err);
    error.setSubject(path);
    return error;
}

static const char *formatMessage(MapFormatError::Reason reason)
{
    switch (reason) {
    case MapFormatError::Reason::TooShort: return "Файл не является картой: он короче одного уровня (168 байт)";
    case MapFormatError::Reason::TooManyLevels:
        return "В файле больше 99 уровней, а в карте их может быть не больше 99";
    }
    // Follows the switch so that a value outside the enumerators still yields a text.
    return "Файл не является картой";
}

MapFormatError::MapFormatError(Reason reason) : MapError(formatMessage(reason)), reason_(reason) {}

ChangedByOthersError::ChangedByOthersError() : MapError("Файл изменила другая программа; запись отменена") {}

static const char *busyMessage(FileBusyError::Reason reason)
{
    switch (reason) {
    case FileBusyError::Reason::Cancelled: return "Файл занят другой программой; запись отменена";
    case FileBusyError::Reason::TimedOut: break;
    }
    return "Другая программа так и не освободила файл; запись отменена";
}

FileBusyError::FileBusyError(Reason reason) : MapError(busyMessage(reason)), reason_(reason) {}

static std::string notAFileMessage(NotAFileError::Kind kind, NotAFileError::Meant meant)
{
    const std::string file = meant == NotAFileError::Meant::Picture ? "файл картинки" : "файл карты";
    switch (kind) {
    case NotAFileError::Kind::Fifo: return "Это именованный канал, а не " + file;
    case NotAFileError::Kind::Pipe: return "Это неименованный канал, а не " + file;
    case NotAFileError::Kind::Socket: return "Это сокет, а не " + file;
    case NotAFileError::Kind::Device: return "Это устройство, а не " + file;
    case NotAFileError::Kind::Other: break;
    }
    return "Это не " + file;
}

NotAFileError::NotAFileError(Kind kind, Meant meant) : MapError(notAFileMessage(kind, meant)), kind_(kind) {}

static std::string levelCountMessage(long long count)
{
    // Zero and negative counts share this wording, which leaves the number out; a count of 100
    // gets the second text, with the number in it.
    if (count < 1)
        return "в карте не осталось бы ни одного уровня, а нужен хотя бы один";
    return "уровней в карте было бы " + std::to_string(count) + ", а их может быть не больше 99";
}

LevelCountError::LevelCountError(long long count) : MapError(levelCountMessage(count)), count_(count) {}

// Takes the mode alone, which is the same for both sorts of pipe, so it never returns Pipe;
// kindOfOpen refines that.
NotAFileError::Kind NotAFileError::kindOf(unsigned mode)
{
    if (S_ISFIFO(mode))
        return Kind::Fifo;
#ifdef S_ISSOCK
    if (S_ISSOCK(mode))
        return Kind::Socket;
#endif
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    return Kind::Other;
}

#ifndef _WIN32
NotAFileError::Kind NotAFileError::kindOfOpen(int fd)
{
    struct stat st {};
    // A descriptor that cannot be examined becomes Other, whose message claims no particular type.
    if (::fstat(fd, &st) != 0)
        return Kind::Other;
    const Kind kind = kindOf(st.st_mode);
#ifdef __linux__
    // Anonymous pipes live in the kernel's pipe file system, named ones in
    // the file system of the folder that holds them.
    struct statfs fs {};
    // The file system is asked about only for a Fifo; if that call fails, the answer stays Fifo.
    if (kind == Kind::Fifo && ::fstatfs(fd, &fs) == 0 && fs.f_type == PIPEFS_MAGIC)
        return Kind::Pipe;
#endif
    return kind;
}
#endif

} // namespace varlush
