#include "mapfile.h"

#include <cstring>

namespace varlush {

int levelCountForSize(std::uint64_t size)
{
    const std::uint64_t levels = size / LevelBytes;
    if (levels < 1)
        throw MapFormatError(MapFormatError::Reason::TooShort);
    if (levels > static_cast<std::uint64_t>(MaxLevels))
        throw MapFormatError(MapFormatError::Reason::TooManyLevels);
    return static_cast<int>(levels);
}

// The file holds each code in four bytes, least significant first. They are
// put in that order and read back byte by byte, which is right on any host.
void encodeMap(const LevelSet &levels, unsigned char *out)
{
    const std::size_t count = static_cast<std::size_t>(levels.LevelCount()) * CellsPerLevel;
    const Code *codes = levels.levelData(1);
    for (std::size_t i = 0; i < count; ++i, out += 4) {
        const auto v = static_cast<std::uint32_t>(codes[i]);
        out[0] = static_cast<unsigned char>(v);
        out[1] = static_cast<unsigned char>(v >> 8);
        out[2] = static_cast<unsigned char>(v >> 16);
        out[3] = static_cast<unsigned char>(v >> 24);
    }
}

std::vector<unsigned char> encodeMap(const LevelSet &levels)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(levels.LevelCount()) * LevelBytes);
    encodeMap(levels, bytes.data());
    return bytes;
}

namespace {

// The value of a code copied as it stands in the file.
Code fromFileOrder(Code copied)
{
    unsigned char b[4];
    std::memcpy(b, &copied, 4);
    return static_cast<Code>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                             std::uint32_t(b[3]) << 24);
}

} // namespace

LevelSet decodeMap(const unsigned char *data, std::size_t size)
{
    const int count = levelCountForSize(size);
    LevelSet levels(count);
    const std::size_t cells = static_cast<std::size_t>(count) * CellsPerLevel;
    Code *codes = levels.levelData(1);
    // The bytes are copied whole and each code is then put in order where it
    // lies: on a little-endian host the compiler sees that this changes
    // nothing, and only the copy is left.
    std::memcpy(codes, data, cells * sizeof(Code));
    for (std::size_t i = 0; i < cells; ++i)
        codes[i] = fromFileOrder(codes[i]);
    return levels;
}

void writeMap(const LevelSet &levels, const std::string &path, Streams streams)
{
    writeFileSafely(encodeMap(levels), path, streams);
}

FileStamp writeMap(const LevelSet &levels, const std::string &path, const SaveOptions &options)
{
    return writeFileSafely(encodeMap(levels), path, options);
}

} // namespace varlush
