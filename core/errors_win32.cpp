#include "errors.h"

#include <string>
#include <windows.h>

namespace varlush {

InOutError InOutError::fromWin32(unsigned long err)
{
    const int number = static_cast<int>(err);
    switch (err) {
    case ERROR_FILE_NOT_FOUND: return InOutError(FileNotFound, number);
    case ERROR_PATH_NOT_FOUND: return InOutError(InvalidFilename, number);
    case ERROR_TOO_MANY_OPEN_FILES: return InOutError(TooManyOpenFiles, number);
    case ERROR_ACCESS_DENIED: return InOutError(AccessDenied, number);
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: return InOutError(DiskFull, number);
    case ERROR_SHARING_VIOLATION:
        // The game, or another editor, has the map open and lets nobody else
        // write it; the code alone would not tell the user that.
        return InOutError(Other, number, "Файл открыт другой программой (I/O error 32)");
    case ERROR_LOCK_VIOLATION: return InOutError(Other, number, "Файл заперт другой программой (I/O error 33)");
    default: return InOutError(Other, number);
    }
}

} // namespace varlush
