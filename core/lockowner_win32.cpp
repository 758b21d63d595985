// A lock file's owner on Windows: QLockFile creates its file with only
// FILE_SHARE_READ and keeps that handle until it unlocks, so while the owner
// lives nobody may open the file for deleting. Opened for deleting, it is no
// living process's, whatever id it names.
#include "lockowner.h"

#include "winfile.h"

#include <exception>

namespace varlush {

bool removeAbandonedLock(const std::string &path)
{
    std::wstring wide;
    try {
        wide = win32::widePath(path);
    } catch (const std::exception &) {
        return false;
    }
    // Shared with nobody while it is judged, and deleted when this handle
    // closes: another editor that opens the name meanwhile finds it busy, and
    // one that comes after finds it gone. A link is judged as itself.
    win32::Handle lock(::CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!lock.valid())
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    return lock.close();
}

} // namespace varlush
