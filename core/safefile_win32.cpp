// The safe save's primitives on Windows (safefile_platform.h), through the
// wide Win32 file functions. The map is opened first, for reading and writing,
// so that Windows' own rules refuse what they refuse (a read-only file, a file
// another program holds without letting others write). A replacement is given
// the old file's attributes, creation time and access control list, and is
// renamed over the map through its own handle in one step.
//
// ReplaceFileW would carry those things itself, but not in one step: Wine's
// moves the old map aside first, and a save killed there left no map under
// its name in 4 of 40 kills; the rename by handle left none torn.
#include "safefile_platform.h"

#include "errors.h"
#include "winfile.h"

#include <aclapi.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <io.h>
#include <random>
#include <vector>

namespace varlush {

using win32::Handle;

namespace saving {

namespace {

HANDLE handleOf(const File &file)
{
    return reinterpret_cast<HANDLE>(file.native());
}

std::wstring temporaryName(const std::wstring &prefix)
{
    static std::mt19937_64 random([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    static const wchar_t digits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name = prefix;
    while (name.size() < TemporaryNameSize)
        name += digits[random() % (sizeof(digits) / sizeof(digits[0]) - 1)];
    return name;
}

std::wstring widePrefix(const std::wstring &mapName)
{
    const std::string prefix = temporaryPrefix(win32::utf8(mapName));
    return std::wstring(prefix.begin(), prefix.end()); // ASCII only
}

OVERLAPPED at(std::uint64_t offset)
{
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

} // namespace

void fail(Error err, const std::string &path)
{
    InOutError error = InOutError::fromWin32(static_cast<unsigned long>(err));
    error.setSubject(path);
    throw error;
}

Error lastError()
{
    return static_cast<Error>(::GetLastError());
}

void File::reset(std::intptr_t native)
{
    if (valid()) {
        const DWORD saved = ::GetLastError();
        ::CloseHandle(handleOf(*this));
        ::SetLastError(saved);
    }
    native_ = native;
}

Error File::close()
{
    const HANDLE h = reinterpret_cast<HANDLE>(release());
    return ::CloseHandle(h) ? 0 : lastError();
}

// Windows ends no process for a write past a limit.
struct SaveScope::State {};
SaveScope::SaveScope() = default;
SaveScope::~SaveScope() = default;

// ---------------------------------------------------------------- contents

Error writeAll(File &file, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(handleOf(file), data, chunk, &written, nullptr))
            return lastError();
        if (written == 0)
            return ERROR_DISK_FULL;
        data += written;
        size -= written;
    }
    return 0;
}

Error writeAt(File &file, const unsigned char *data, std::size_t size, std::uint64_t offset)
{
    for (std::size_t put = 0; put < size;) {
        OVERLAPPED o = at(offset + put);
        const DWORD chunk = size - put > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - put);
        DWORD written = 0;
        if (!::WriteFile(handleOf(file), data + put, chunk, &written, &o))
            return lastError();
        if (written == 0)
            return ERROR_DISK_FULL;
        put += written;
    }
    return 0;
}

long long readAt(File &file, unsigned char *data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        OVERLAPPED o = at(offset + got);
        const DWORD chunk = size - got > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size - got);
        DWORD n = 0;
        if (!::ReadFile(handleOf(file), data + got, chunk, &n, &o)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    return static_cast<long long>(got);
}

Error seek(File &file, std::uint64_t offset)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(handleOf(file), to, nullptr, FILE_BEGIN) ? 0 : lastError();
}

Error truncate(File &file, std::uint64_t size)
{
    if (const Error err = seek(file, size))
        return err;
    return ::SetEndOfFile(handleOf(file)) ? 0 : lastError();
}

Error sync(File &file)
{
    return ::FlushFileBuffers(handleOf(file)) ? 0 : lastError();
}

Error secureLength(File &file, std::uint64_t oldSize, std::uint64_t newSize)
{
    if (newSize <= oldSize)
        return 0;
    // The room is set aside as the file's allocation; where the file system
    // cannot do that, the writing itself finds out.
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(newSize);
    if (::SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &info, sizeof info))
        return 0;
    const Error err = lastError();
    if (err != ERROR_DISK_FULL && err != ERROR_HANDLE_DISK_FULL)
        return 0;
    truncate(file, oldSize);
    return err;
}

File spoolFile(const std::string &path)
{
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(folder.size()), &folder[0]);
    if (n == 0 || n > folder.size())
        fail(lastError(), path);
    folder.resize(n);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + temporaryName(L"varlush-");
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return File(reinterpret_cast<std::intptr_t>(h));
        const Error err = lastError();
        if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
            fail(err, path);
    }
    fail(ERROR_FILE_EXISTS, path);
}

void writeThroughDescriptor(int fd, const Producer &produce, const std::string &path, Streams streams)
{
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2)) {
        throw InOutError::fromErrno(EBADF, path);
    }
    if (::GetFileType(h) == FILE_TYPE_PIPE && streams == Streams::Refused)
        throw NotAFileError(NotAFileError::Kind::Fifo);
    File borrowed(reinterpret_cast<std::intptr_t>(h));
    try {
        produce([&](const unsigned char *data, std::size_t size) {
            if (const Error err = writeAll(borrowed, data, size))
                fail(err, path);
        });
    } catch (...) {
        borrowed.release();
        throw;
    }
    borrowed.release();
}

// ---------------------------------------------------------------- the target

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

// Windows opens a pipe without waiting on its other end, so what `streams`
// says matters only to the policy.
Target openTarget(const std::string &path, Streams)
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
    case FILE_TYPE_PIPE:
        target.kind = Kind::Stream;
        target.stream = NotAFileError::Kind::Fifo;
        return target;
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

} // namespace saving

int ownDescriptorNamedBy(const std::string &)
{
    // Windows gives a process's descriptors no names in the file system.
    return -1;
}

namespace saving {

// ------------------------------------------------------------- replacement

namespace {

// Whether the folder refuses a new entry although the map itself may be
// written: no right to add files, or no room for one more.
bool isFolderTrouble(DWORD err)
{
    return err == ERROR_ACCESS_DENIED || err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL ||
           err == ERROR_WRITE_PROTECT;
}

// Marks an open file to be deleted when its last handle closes, or takes the
// mark away again.
bool setDeletePending(HANDLE h, bool pending)
{
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = pending ? TRUE : FALSE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

// The file behind a handle as a full path, links and junctions followed by
// Windows itself; empty when it cannot tell.
std::wstring finalPath(HANDLE h)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD got = ::GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (got >= path.size()) {
        path.assign(got + 1, L'\0');
        got = ::GetFinalPathNameByHandleW(h, &path[0], static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    }
    if (got == 0 || got >= path.size())
        return std::wstring();
    path.resize(got);
    return path;
}

// Gives the new file `to` what the user set on the old file `from`: its
// attributes (read-only aside, which would have refused the save), its
// creation time and its access control list. False when the new file would
// not belong to the old file's owner or the list cannot be carried over.
bool copyIdentity(HANDLE from, HANDLE to)
{
    FILE_BASIC_INFO old{};
    if (!::GetFileInformationByHandleEx(from, FileBasicInfo, &old, sizeof old))
        return false;
    FILE_BASIC_INFO info{};
    info.CreationTime = old.CreationTime;
    info.FileAttributes = old.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info))
        return false;

    PSID oldOwner = nullptr, newOwner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR oldSd = nullptr, newSd = nullptr;
    const auto release = [&] {
        ::LocalFree(oldSd);
        ::LocalFree(newSd);
    };
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &oldOwner,
                          nullptr, &dacl, nullptr, &oldSd) != ERROR_SUCCESS ||
        ::GetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &newOwner, nullptr, nullptr, nullptr,
                          &newSd) != ERROR_SUCCESS) {
        release();
        return false;
    }
    // Another user's map, saved by an administrator, stays theirs: written in
    // place rather than replaced by a file of the saver's.
    bool ok = oldOwner && newOwner && ::EqualSid(oldOwner, newOwner);
    if (ok) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ::GetSecurityDescriptorControl(oldSd, &control, &revision);
        const SECURITY_INFORMATION which =
            DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
        ok = ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    }
    release();
    return ok;
}

} // namespace

// Until it has taken the map's name, the file is marked for deletion, so that
// a save killed on the way leaves nothing behind; the mark goes only in the
// instant before the rename.
struct Temporary::State {
    std::wstring folder; // ending in a separator
    std::wstring mapName;
    std::wstring full; // the map's full path
    std::wstring prefix;
    File file;
    std::wstring path;
    bool pending = false;

    // Renames the file over the map in one step and closes it. Returns 0, or
    // the Windows error with the file still marked and open, for discard().
    DWORD renameOver()
    {
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
        auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
        std::copy(full.begin(), full.end(), info->FileName);
        const HANDLE h = handleOf(file);
        if (pending && !setDeletePending(h, false))
            return ::GetLastError();
        pending = false;
        if (!::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
            const DWORD err = ::GetLastError();
            pending = setDeletePending(h, true);
            return err;
        }
        path.clear();
        // The rename reaches the disk (MOVEFILE_WRITE_THROUGH), and a network
        // share may report a full disk only on closing.
        const bool flushed = ::FlushFileBuffers(h) != 0;
        const DWORD err = flushed ? 0 : ::GetLastError();
        const Error closed = file.close();
        return flushed ? static_cast<DWORD>(closed) : err;
    }

    void discard()
    {
        if (file.valid()) {
            if (!pending && !path.empty())
                setDeletePending(handleOf(file), true);
            file.reset();
        }
        path.clear();
    }
};

Temporary::Temporary() : state_(new State) {}

Temporary::~Temporary()
{
    state_->discard();
}

File &Temporary::file()
{
    return state_->file;
}

bool Temporary::place(const std::string &path, const Target *existing)
{
    State &s = *state_;
    if (existing)
        s.full = finalPath(handleOf(existing->file));
    if (s.full.empty())
        s.full = win32::fullPath(win32::widePath(path));
    if (!win32::splitPath(s.full, s.folder, s.mapName)) {
        if (existing)
            return false;
        fail(ERROR_ACCESS_DENIED, path);
    }
    s.prefix = widePrefix(s.mapName);
    return true;
}

Step Temporary::create(bool replacement, const std::string &path)
{
    State &s = *state_;
    if (replacement) {
        // Another program holding the map without letting it be deleted or
        // renamed (FILE_SHARE_DELETE), or an ACL that forbids deleting it,
        // rules the replacement out; asked first, so that no temporary file
        // is made in vain.
        Handle deletable(::CreateFileW(s.full.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!deletable.valid())
            return Step::Refused;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Others may read and write it once it has taken the map's name, so
        // that another save opening the map meanwhile waits on its lock
        // rather than failing; it cannot be deleted or renamed by anyone
        // else, which tells it from the leftovers of killed saves.
        const std::wstring name = s.folder + temporaryName(s.prefix);
        const HANDLE h =
            ::CreateFileW(name.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            s.file.reset(reinterpret_cast<std::intptr_t>(h));
            s.path = name;
            s.pending = setDeletePending(h, true);
            tryLock(s.file); // held until the file is closed, after the rename
            return Step::Done;
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
            continue;
        if (replacement && isFolderTrouble(err))
            return Step::Refused;
        fail(err, path);
    }
    fail(ERROR_FILE_EXISTS, path);
}

Step Temporary::adopt(const Target &old)
{
    return copyIdentity(handleOf(old.file), handleOf(state_->file)) ? Step::Done : Step::Refused;
}

void Temporary::settle(const Target &, const std::string &) {}

Step Temporary::commit(Target *old, const std::string &path)
{
    // Windows replaces no file that is open, ours included. Should someone
    // else open the map meanwhile without letting it be renamed over, the
    // rename fails and the map is written in place through a handle opened
    // again.
    if (old)
        old->file.reset();
    if (const DWORD err = state_->renameOver()) {
        state_->discard();
        const bool held = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
        if (old && (held || err == ERROR_NOT_SAME_DEVICE || err == ERROR_NOT_SUPPORTED ||
                    err == ERROR_INVALID_FUNCTION || err == ERROR_INVALID_PARAMETER))
            return Step::Refused;
        // A new map whose name another save took meanwhile, and still holds
        // open: saved again as the file that is there now.
        if (!old && held && ::GetFileAttributesW(state_->full.c_str()) != INVALID_FILE_ATTRIBUTES)
            return Step::Refused;
        fail(err, path);
    }
    return Step::Done;
}

// A living save holds its temporary file open without letting it be
// deleted, so one that opens with no sharing belongs to none; it is opened to
// be deleted when closed. Windows' files have one owner that matters here:
// the folder's rights decide, as they did for making the file.
void Temporary::clearLeftovers(const std::function<bool(const Leftover &)> &isLeftover)
{
    const State &s = *state_;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW((s.folder + s.prefix + L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t second = 10000000ull; // in 100 ns
    do {
        const std::wstring name = found.cFileName;
        if (name.compare(0, s.prefix.size(), s.prefix) != 0)
            continue;
        Leftover seen;
        seen.nameLength = name.size();
        seen.plain = !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
        seen.own = true;
        seen.ageSeconds = static_cast<std::int64_t>(
            std::min<std::uint64_t>((ticks(now) - ticks(found.ftLastWriteTime)) / second, INT64_MAX));
        if (!isLeftover(seen))
            continue;
        Handle leftover(::CreateFileW((s.folder + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

} // namespace saving

} // namespace varlush
