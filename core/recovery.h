// The editor's recovery record: its whole level set as it stood after the
// last command that changed it, with what it knew of its map file, kept in a
// file of its own while it runs, so that a crash, kill -9 or a lost display
// costs no completed edit. The record is text, one field a line, closed by a
// checksum: a file that was cut short, damaged, or is no record at all is
// recognised and refused as a whole, never half restored.
#pragma once

#include "errors.h"
#include "filestamp.h"
#include "levelset.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace varlush {

struct RecoveryRecord {
    MapSnapshot map;
    FileStamp stamp;                 // of map.mapFileName, when the editor last read or wrote it
    std::int64_t changedSeconds = 0; // when the level set last changed, since 1970 (UTC)
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const RecoveryRecord &a, const RecoveryRecord &b);
};

// The largest record: 99 levels of the longest codes and the longest name,
// with room to spare. Anything larger is no record.
constexpr std::size_t MaxRecoveryBytes = 64 * 1024;
constexpr std::size_t MaxRecoveryName = 4096;

// A recovery file that cannot be restored, and why; what() is the Russian text
// the editor shows.
class RecoveryError : public MapError {
public:
    enum class Reason {
        Damaged,  // cut short, changed, or not a record at all
        TooLarge, // larger than any record
        NotAFile, // a link, a FIFO, a device, a folder
        Foreign,  // another user's
        Unreadable,
    };
    explicit RecoveryError(Reason reason);
    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

// The record as the bytes of its file. The file name must be at most
// MaxRecoveryName bytes (longer ones are cut there: no system takes them).
std::string formatRecovery(const RecoveryRecord &record);

// The record in `text`; throws RecoveryError (Damaged or TooLarge) for
// anything formatRecovery did not make.
RecoveryRecord parseRecovery(const std::string &text);

// Reads the recovery file at `path` without following a link to it, without
// waiting on a FIFO, and only when it is a regular file of this user's and no
// larger than a record. Throws RecoveryError.
RecoveryRecord readRecoveryFile(const std::string &path);

// Moves the recovery file at `path` (whatever it is: a link or a FIFO is
// moved as the name it is, never followed or opened) into `folder` under the
// same name, or that name with ".1", ".2"… where the name is taken: nothing
// there is ever replaced. Gives the new path, or "" when it could not be
// moved. The folder must exist, on the same file system.
std::string moveRecoveryFileAside(const std::string &path, const std::string &folder);

// Writes the record to `path` with writeFileSafely, handed to the system
// (Flush::ToSystem): whole or not at all, whatever becomes of the program.
// Throws MapError.
void writeRecoveryFile(const RecoveryRecord &record, const std::string &path);

} // namespace varlush
