// The safe save's primitives on Windows (safefile_platform.h): the temporary
// file of a replacement. It is given the old file's attributes, creation time
// and access control list, and is renamed over the map through its own
// handle in one step.
//
// ReplaceFileW would carry those things itself, but not in one step: Wine's
// moves the old map aside first, and a save killed there left no map under
// its name in 4 of 40 kills; the rename by handle left none torn.
#include "safefile_win32.h"

#include "winfile.h"

#include <aclapi.h>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace varlush::saving {

using win32::Handle;

namespace {

std::wstring widePrefix(const std::wstring &mapName)
{
    const std::string prefix = temporaryPrefix(win32::utf8(mapName));
    return std::wstring(prefix.begin(), prefix.end()); // ASCII only
}

// What a Windows error means to a save.
Cause causeOf(DWORD err)
{
    switch (err) {
    case ERROR_ACCESS_DENIED: return Cause::NoRight;
    case ERROR_WRITE_PROTECT: return Cause::ReadOnly;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Cause::NoRoom;
    case ERROR_FILE_NOT_FOUND: return Cause::Missing;
    case ERROR_PATH_NOT_FOUND: return Cause::FolderGone;
    case ERROR_SHARING_VIOLATION: return Cause::Busy;
    case ERROR_NOT_SAME_DEVICE: return Cause::OtherDevice;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_PARAMETER: return Cause::Unsupported;
    default: return Cause::Other;
    }
}

Failure failure(DWORD err, Cause cause)
{
    return Failure{static_cast<Error>(err), cause};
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

// The owner of the file behind a handle, compared by EqualSid.
struct Owner {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    explicit Owner(HANDLE h)
    {
        if (::GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS)
            sid = nullptr;
    }
    ~Owner() { ::LocalFree(descriptor); }
    Owner(const Owner &) = delete;
    Owner &operator=(const Owner &) = delete;
};

} // namespace

// Until it has taken the map's name, the file is marked for deletion, so that
// a save killed on the way leaves nothing behind; the mark goes only in the
// instant before the rename.
struct Temporary::State {
    std::wstring folder; // ending in a separator
    std::wstring mapName;
    std::wstring full; // the map's full path
    std::wstring prefix;
    std::wstring path;
    bool pending = false;

    // Renames the file over the map in one step and closes it. Returns 0, or
    // the Windows error with the file still marked and open, for discard().
    DWORD renameOver(File &file)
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
};

Temporary::Owned Temporary::made()
{
    return Owned(new State, [](State *state) { delete state; });
}

void Temporary::discard()
{
    State &s = *state_;
    if (file_.valid()) {
        if (!s.pending && !s.path.empty())
            setDeletePending(handleOf(file_), true);
        file_.reset();
    }
    s.path.clear();
}

Error Temporary::place(const std::string &path, const Target *existing)
{
    State &s = *state_;
    if (existing)
        s.full = finalPath(handleOf(existing->file));
    if (s.full.empty())
        s.full = win32::fullPath(win32::widePath(path));
    if (!win32::splitPath(s.full, s.folder, s.mapName))
        return ERROR_ACCESS_DENIED;
    s.prefix = widePrefix(s.mapName);
    return 0;
}

Failure Temporary::create(bool replacement)
{
    State &s = *state_;
    if (replacement) {
        // Another program holding the map without letting it be deleted or
        // renamed (FILE_SHARE_DELETE), or an ACL that forbids deleting it,
        // keeps the map from being replaced; asked first, so that no
        // temporary file is made in vain.
        Handle deletable(::CreateFileW(s.full.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!deletable.valid()) {
            const DWORD err = ::GetLastError();
            return failure(err != 0 ? err : ERROR_ACCESS_DENIED, Cause::Held);
        }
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
            file_.reset(reinterpret_cast<std::intptr_t>(h));
            s.path = name;
            s.pending = setDeletePending(h, true);
            tryLock(file_); // held until the file is closed, after the rename
            return Failure();
        }
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
            continue;
        // A new file in the folder finds no path only where the folder went.
        return failure(err, err == ERROR_FILE_NOT_FOUND ? Cause::FolderGone : causeOf(err));
    }
    return failure(ERROR_FILE_EXISTS, Cause::Other);
}

bool Temporary::ownedAs(const Target &old) const
{
    const Owner was(handleOf(old.file)), is(handleOf(file_));
    return was.sid && is.sid && ::EqualSid(was.sid, is.sid);
}

// Giving a file to another user takes privileges this program never asks
// for, even run by an administrator.
Error Temporary::giveOwner(const Target &)
{
    return ERROR_PRIVILEGE_NOT_HELD;
}

// The old file's attributes (read-only aside, which would have refused the
// save), its creation time and its access control list.
bool Temporary::copyAccess(const Target &old)
{
    const HANDLE from = handleOf(old.file), to = handleOf(file_);
    FILE_BASIC_INFO was{};
    if (!::GetFileInformationByHandleEx(from, FileBasicInfo, &was, sizeof was))
        return false;
    FILE_BASIC_INFO info{};
    info.CreationTime = was.CreationTime;
    info.FileAttributes = was.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info))
        return false;

    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) !=
        ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ::GetSecurityDescriptorControl(sd, &control, &revision);
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const bool ok = ::SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
    ::LocalFree(sd);
    return ok;
}

// Windows keeps no mode the writing could have changed.
Error Temporary::settle(const Target &)
{
    return 0;
}

// Made with its name: there is none to give.
Failure Temporary::name()
{
    return Failure();
}

// Marked for deletion until the rename, the file is closed only after it.
Error Temporary::close()
{
    return 0;
}

// Windows replaces no file that is open, ours included. Should someone else
// open the map meanwhile without letting it be renamed over, the rename fails
// (access denied or a sharing violation: Cause::Held), and so it does for a
// new map whose name another save took meanwhile and still holds open.
Failure Temporary::renameOver(Target *old)
{
    State &s = *state_;
    if (old)
        old->file.reset();
    const DWORD err = s.renameOver(file_);
    if (err == 0)
        return Failure();
    discard();
    const bool held = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
    if (held && (old || ::GetFileAttributesW(s.full.c_str()) != INVALID_FILE_ATTRIBUTES))
        return failure(err, Cause::Held);
    return failure(err, causeOf(err));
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

} // namespace varlush::saving
