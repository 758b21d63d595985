// The names of the safe save's temporary files, the same on every system.
#include "safefile.h"

#include <cstdint>

namespace varlush {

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
