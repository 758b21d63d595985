// What the safe save's Windows primitives share (safefile_target_win32.cpp,
// safefile_io_win32.cpp, safefile_temporary_win32.cpp). Private to them.
#pragma once

#include "safefile_platform.h"

#include <cstdint>
#include <string>
#include <windows.h>

namespace varlush::saving {

inline HANDLE handleOf(const File &file)
{
    return reinterpret_cast<HANDLE>(file.native());
}

// Where a positioned read, write or lock begins.
inline OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

// `prefix` and random letters and digits, TemporaryNameSize in all.
std::wstring temporaryName(const std::wstring &prefix);

} // namespace varlush::saving
