// Errors of reading and writing map files.
#pragma once

#include <stdexcept>
#include <string>

namespace varlush {

// Base of everything the map reader and writer throw; what() is the text
// shown to the user (without the closing full stop).
class MapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An input-output failure with its classic run-time library code.
class InOutError : public MapError {
public:
    enum : int {
        FileNotFound = 2,
        InvalidFilename = 3,
        TooManyOpenFiles = 4,
        AccessDenied = 5,
        ReadBeyondEnd = 100,
        DiskFull = 101,
    };

    // One of the codes above, with its message.
    explicit InOutError(int code);
    // A failed system call: errno mapped onto the table above, anything
    // else kept as "I/O error N". `path` tells a missing file from a
    // missing folder.
    static InOutError fromErrno(int err, const std::string &path = std::string());

    int code() const noexcept { return code_; }
    static std::string messageFor(int code);

private:
    InOutError(int code, const std::string &message) : MapError(message), code_(code) {}
    int code_;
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
    enum class Kind { Fifo, Socket, Device, Other };
    explicit NotAFileError(Kind kind);
    // The kind of a file type from stat's st_mode.
    static Kind kindOf(unsigned mode);
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace varlush
