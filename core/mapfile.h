// Map files: a headerless sequence of levels, each 42 little-endian signed
// 32-bit cell codes in cell-number order. The level count follows from the
// file's length; bytes that do not fill a whole level are ignored.
#pragma once

#include "ioerror.h"
#include "levelset.h"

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
// MapFileName = path. Throws MapError; nothing is half-read.
LevelSet readMap(const std::string &path);

// Writes levels 1..LevelCount to `path`. A regular file (or a new one) is
// replaced atomically: the data goes to a temporary file in the same folder,
// is flushed to disk and renamed over the target, so a failure leaves the old
// file as it was. Symbolic links are followed. Anything else that exists
// (a device, a pipe) is written in place. Throws InOutError.
void writeMap(const LevelSet &levels, const std::string &path);

// The same safe replacement for any bytes (pictures of maps, for instance).
void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path);

} // namespace varlush
