// The errors of the work on maps, one family: whatever fails (a file, a text,
// a picture) is thrown as a MapError, whose what() is the text shown to the
// user (without the closing full stop), and whose subject() names the file it
// concerns, set where the error is thrown or on its way out of the call that
// was given the name (as GLib's GError carries its file in the message and
// Tiled's readers keep an errorString beside the file name).
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace varlush {

// Base of every failure.
class MapError : public std::runtime_error {
public:
    explicit MapError(const std::string &message, std::string subject = std::string())
        : std::runtime_error(message), subject_(std::move(subject))
    {}

    // The path (or the name of a stream) the failure concerns, as whoever
    // asked for the work named it; empty when it concerns no file.
    const std::string &subject() const noexcept { return subject_; }
    void setSubject(std::string subject) { subject_ = std::move(subject); }

private:
    std::string subject_;
};

// Runs `work`; a MapError that leaves it without a subject gets `subject`.
template <class Work> decltype(auto) aboutFile(const std::string &subject, Work &&work)
{
    try {
        return std::forward<Work>(work)();
    } catch (MapError &e) {
        if (e.subject().empty())
            e.setSubject(subject);
        throw;
    }
}

// An input-output failure: its code in the classic run-time library's table,
// and, when a system call failed, that call's error number.
class InOutError : public MapError {
public:
    enum Code : int {
        Other = 0, // a system error the table does not name: "I/O error N", N = systemError()
        FileNotFound = 2,
        InvalidFilename = 3,
        TooManyOpenFiles = 4,
        AccessDenied = 5,
        ReadBeyondEnd = 100,
        DiskFull = 101,
    };

    // One of the table's codes (not Other), with its message.
    explicit InOutError(Code code);
    // A failed system call: errno mapped onto the table, or Other. `path`
    // tells a missing file from a missing folder, and is the subject.
    static InOutError fromErrno(int err, const std::string &path = std::string());
#ifdef _WIN32
    // A failed Windows call, by GetLastError's code: the table's codes are
    // Windows' own (2, 3, 4, 5), a full disk (39, 112) is DiskFull, anything
    // else Other. A sharing or lock violation (32, 33) says in its message
    // that another program holds the file.
    static InOutError fromWin32(unsigned long err);
#endif

    // The table's code; Other for a system error the table does not name.
    Code code() const noexcept
    {
        return code_;
    }
    // The errno of the failed system call (on Windows, from fromWin32,
    // GetLastError's code), or 0 when no system call failed (the end of a
    // file, a write that stored nothing).
    int systemError() const noexcept
    {
        return systemError_;
    }

private:
    InOutError(Code code, int systemError);
    InOutError(Code code, int systemError, const std::string &message);
    Code code_;
    int systemError_;
};

// A file that is readable but is not a map the editor can hold.
class MapFormatError : public MapError {
public:
    enum class Reason { TooShort, TooManyLevels };
    explicit MapFormatError(Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// A path that names something other than a file (a pipe, a socket, a device)
// where only a file will do.
class NotAFileError : public MapError {
public:
    // Fifo: a named pipe (mkfifo); Pipe: an anonymous one (a shell's |),
    // reached through a name such as /dev/stdin.
    enum class Kind { Fifo, Socket, Device, Other, Pipe };
    // The file that was to be there: a map's, or a picture's (mptool's).
    enum class Meant { MapFile, Picture };
    explicit NotAFileError(Kind kind, Meant meant = Meant::MapFile);
    // The kind of a file type from stat's st_mode (a pipe of either sort is Fifo).
    static Kind kindOf(unsigned mode);
#ifndef _WIN32
    // The kind of what descriptor `fd` has open, telling an anonymous pipe
    // from a named one where the system says which it is (Linux).
    static Kind kindOfOpen(int fd);
#endif
    Kind kind() const noexcept
    {
        return kind_;
    }

private:
    Kind kind_;
};

// A text form of a map that cannot be read, at line `line` (counted from 1).
// what() holds no control characters: words of the text are quoted through
// printable().
class MapTextError : public MapError {
public:
    MapTextError(long long line, const std::string &what)
        : MapError("строка " + std::to_string(line) + ": " + what), line_(line)
    {}
    long long line() const noexcept { return line_; }

private:
    long long line_;
};

// A save that found the file changed by another program since its caller
// last read or wrote it (see SaveOptions::expected), and wrote nothing.
class ChangedByOthersError : public MapError {
public:
    ChangedByOthersError();
};

// A save that waited for another program to let go of the file's lock and
// wrote nothing: called off by its caller (Cancelled), or the file was never
// let go of within the save's patience (TimedOut).
class FileBusyError : public MapError {
public:
    enum class Reason { Cancelled, TimedOut };
    explicit FileBusyError(Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// A list of level numbers that cannot be read ("3,x"), or that names a level
// the map does not have.
class LevelListError : public MapError {
public:
    using MapError::MapError;
};

// A map that would come out with more than 99 levels, or with none.
class LevelCountError : public MapError {
public:
    explicit LevelCountError(long long count);
    long long count() const noexcept { return count_; }

private:
    long long count_;
};

} // namespace varlush
