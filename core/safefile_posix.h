// What the safe save's POSIX primitives share (safefile_target_posix.cpp,
// safefile_io_posix.cpp, safefile_temporary_posix.cpp). Private to them.
#pragma once

#include "safefile_platform.h"

#include <cstdint>
#include <sys/stat.h>

namespace varlush::saving {

inline int fdOf(const File &file)
{
    return static_cast<int>(file.native());
}

inline FileId idOf(const struct stat &st)
{
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace varlush::saving
