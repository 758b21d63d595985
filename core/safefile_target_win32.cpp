// The safe save's primitives on Windows (safefile_platform.h): the target,
// what a path or a descriptor names. The map is opened for reading and
// writing, so that Windows' own rules refuse what they refuse (a read-only
// file, a file another program holds without letting others write).
#include "safefile_win32.h"

#include "errors.h"
#include "winfile.h"

#include <cerrno>
#include <cstdint>
#include <io.h>

namespace varlush {

namespace saving {

namespace {

FileId idOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return FileId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Opens what is at `wide` for writing (and reading, where allowed), creating
// and cutting nothing. `readable` tells which.
HANDLE openExisting(const std::wstring &wide, bool &readable)
{
    // Sharing everything: this open must fail only where Windows would fail
    // any writer, above all when another program holds the map without
    // letting others write it (a sharing violation).
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    readable = true;
    HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A file its owner may write but not read: written without a copy.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
            readable = false;
            h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
            if (h == INVALID_HANDLE_VALUE)
                ::SetLastError(ERROR_ACCESS_DENIED);
        } else {
            ::SetLastError(ERROR_ACCESS_DENIED);
        }
    }
    return h;
}

} // namespace

// Windows opens a pipe without waiting on its other end: it is opened
// whatever `fifos` says.
Target openTarget(const std::string &path, Fifos)
{
    Target target;
    const std::wstring wide = win32::widePath(path);
    if (wide.empty())
        fail(ERROR_FILE_NOT_FOUND, path);
    const HANDLE h = openExisting(wide, target.readable);
    if (h == INVALID_HANDLE_VALUE) {
        const Error err = lastError();
        if (err == ERROR_FILE_NOT_FOUND) {
            target.kind = Kind::Missing;
            return target;
        }
        fail(err, path);
    }
    target.file.reset(reinterpret_cast<std::intptr_t>(h));
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE: target.kind = Kind::Fifo; return target;
    default:
        // The console, NUL or another device: written as it is.
        target.kind = Kind::Device;
        return target;
    }
    target.kind = Kind::Regular;
    inspect(target, path);
    return target;
}

void inspect(Target &target, const std::string &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handleOf(target.file), &info))
        fail(lastError(), path);
    target.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    target.links = info.nNumberOfLinks;
    target.id = idOf(info);
}

// One byte far beyond any map: a lock on a range of a file keeps other
// handles from reading and writing that range, and no reader must ever meet
// this one.
Lock tryLock(File &file)
{
    OVERLAPPED o = at(std::uint64_t(1) << 62);
    if (::LockFileEx(handleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
        return Lock::Taken;
    const DWORD err = ::GetLastError();
    return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING ? Lock::Busy : Lock::Unsupported;
}

void removeMade(const Target &, const std::string &)
{
    // Windows opens no file through a link to a free name: none is made.
}

Borrowed borrowDescriptor(int fd, const std::string &path)
{
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2))
        throw InOutError::fromErrno(EBADF, path);
    Borrowed own;
    switch (::GetFileType(h)) {
    case FILE_TYPE_DISK: own.kind = Kind::Regular; break;
    case FILE_TYPE_PIPE: own.kind = Kind::Fifo; break;
    default: own.kind = Kind::Device; break;
    }
    own.file.reset(reinterpret_cast<std::intptr_t>(h));
    return own;
}

} // namespace saving

int ownDescriptorNamedBy(const std::string &)
{
    // Windows gives a process's descriptors no names in the file system.
    return -1;
}

} // namespace varlush
