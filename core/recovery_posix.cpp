// Reading a recovery file, and setting one aside, on POSIX systems.
#include "recovery.h"

#include "descriptor.h"
#include "recovery_platform.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varlush {

RecoveryRecord readRecoveryFile(const std::string &path)
{
    // A link is refused where it stands, and a FIFO opens at once without
    // a writer, to be refused with the rest that is not a file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw RecoveryError(errno == ELOOP ? RecoveryError::Reason::NotAFile : RecoveryError::Reason::Unreadable);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw RecoveryError(RecoveryError::Reason::Unreadable);
    if (!S_ISREG(st.st_mode))
        throw RecoveryError(RecoveryError::Reason::NotAFile);
    // Another user's record, even one root could read, is theirs to restore.
    if (st.st_uid != ::geteuid())
        throw RecoveryError(RecoveryError::Reason::Foreign);
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > MaxRecoveryBytes)
        throw RecoveryError(RecoveryError::Reason::TooLarge);
    // One byte more than a record may hold: a file that grew meanwhile is
    // caught as too large too.
    std::string text(MaxRecoveryBytes + 1, '\0');
    const ssize_t got = readFully(fd.get(), &text[0], text.size());
    if (got < 0)
        throw RecoveryError(RecoveryError::Reason::Unreadable);
    text.resize(static_cast<std::size_t>(got));
    return parseRecovery(text);
}

// renameat2's RENAME_NOREPLACE does it in one step; on a file system that has
// no such flag, a hard link (which never replaces either, and never follows a
// symbolic link) and the removal of the old name.
Renamed renameWithoutReplacing(const std::string &from, const std::string &to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Renamed::Done;
    if (errno != EINVAL && errno != ENOSYS)
        return errno == EEXIST ? Renamed::NameTaken : Renamed::Failed;
#endif
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0)
        return errno == EEXIST ? Renamed::NameTaken : Renamed::Failed;
    ::unlink(from.c_str());
    return Renamed::Done;
}

} // namespace varlush
