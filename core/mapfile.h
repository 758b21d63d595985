// Map files: a headerless sequence of levels, each 42 little-endian signed
// 32-bit cell codes in cell-number order. The level count follows from the
// file's length; bytes that do not fill a whole level are ignored.
#pragma once

#include "errors.h"
#include "levelset.h"
#include "safefile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varlush {

// Number of levels in a file of `size` bytes; throws MapFormatError when the
// file holds no whole level or more than 99 levels.
int levelCountForSize(std::uint64_t size);

// The bytes of a map file for levels 1..LevelCount of `levels`.
std::vector<unsigned char> encodeMap(const LevelSet &levels);
void encodeMap(const LevelSet &levels, unsigned char *out); // LevelCount * 168 bytes

// A level set from the bytes of a map file (level 1 current, no file name).
// Throws MapFormatError for a size that holds no map.
LevelSet decodeMap(const unsigned char *data, std::size_t size);

// Reads the map file at `path` into a new level set, level 1 current and
// MapFileName = path. With Streams::Refused anything but a regular file is
// refused at once (NotAFileError), without waiting on it. A stream holding
// more than 99 levels is refused just as a file of that size is. Throws
// MapError; nothing is half-read.
LevelSet readMap(const std::string &path, Streams streams = Streams::Allowed);

// Reads a map from the descriptor `fd` (standard input, say) from where it
// stands to its end, leaving it open: no file name, level 1 current. Throws
// MapError as readMap does.
LevelSet readMapFrom(int fd);

// Writes levels 1..LevelCount to `path` with writeFileSafely.
void writeMap(const LevelSet &levels, const std::string &path, Streams streams = Streams::Allowed);
// The same, as `options` say; returns the stamp of the file written.
FileStamp writeMap(const LevelSet &levels, const std::string &path, const SaveOptions &options);

} // namespace varlush
