/*
 * Turns numeric codes, format reasons and file kinds into exceptions whose text is ready to be
 * shown. Each constructor picks its text through a switch and hands it to MapError, keeping the
 * code, reason or kind for callers that branch on it. A failed system call comes in through
 * fromErrno, which first folds errno into the classic codes and falls back to the bare number.
 */
#include "ioerror.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

namespace varlush {

std::string InOutError::messageFor(int code)
{
    switch (code) {
    case FileNotFound: return "File not found";
    case InvalidFilename: return "Invalid filename";
    case TooManyOpenFiles: return "Too many open files";
    case AccessDenied: return "File access denied";
    case ReadBeyondEnd: return "Read beyond end of file";
    case DiskFull: return "Disk full";
    default: return "I/O error " + std::to_string(code);
    }
}

InOutError::InOutError(int code) : MapError(messageFor(code)), code_(code) {}

static const char *formatMessage(MapFormatError::Reason reason)
{
    switch (reason) {
    case MapFormatError::Reason::TooShort:
        return "Файл не является картой: он короче одного уровня (168 байт)";
    case MapFormatError::Reason::TooManyLevels:
        return "В файле больше 99 уровней, а в карте их может быть не больше 99";
    }
    return "Файл не является картой";
}

MapFormatError::MapFormatError(Reason reason) : MapError(formatMessage(reason)), reason_(reason) {}

static const char *notAFileMessage(NotAFileError::Kind kind)
{
    switch (kind) {
    case NotAFileError::Kind::Fifo: return "Это именованный канал, а не файл карты";
    case NotAFileError::Kind::Socket: return "Это сокет, а не файл карты";
    case NotAFileError::Kind::Device: return "Это устройство, а не файл карты";
    case NotAFileError::Kind::Other: break;
    }
    return "Это не файл карты";
}

NotAFileError::NotAFileError(Kind kind) : MapError(notAFileMessage(kind)), kind_(kind) {}

NotAFileError::Kind NotAFileError::kindOf(unsigned mode)
{
    if (S_ISFIFO(mode))
        return Kind::Fifo;
    if (S_ISSOCK(mode))
        return Kind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Kind::Device;
    // Whatever matches none of the tests ends here, a regular file or a directory included.
    return Kind::Other;
}

static bool parentFolderExists(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // the current folder
    // For "/a.map" the slash is at 0 and substr would give an empty path, so the root is named
    // outright; "maps/a.map" gives "maps".
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

InOutError InOutError::fromErrno(int err, const std::string &path)
{
    const int code = [&]() -> int {
    switch (err) {
    case ENOENT:
        // ENOENT is the same for a missing file and a missing folder, so the folder is looked up.
        // An empty path has no slash and counts as a missing file.
        return parentFolderExists(path) ? InOutError::FileNotFound : InOutError::InvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
        return InOutError::InvalidFilename;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return InOutError::AccessDenied;
    case EMFILE:
    case ENFILE:
        return InOutError::TooManyOpenFiles;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return InOutError::DiskFull;
    default:
        return 0;
    }
    }();
    if (code != 0)
        return InOutError(code);
    // The message is passed in ready-made: through messageFor, EIO, which is 5 on Linux, would
    // read "File access denied".
    return InOutError(err, "I/O error " + std::to_string(err));
}

} // namespace varlush
