// The safe save on Windows, through the wide Win32 file functions: the same
// promises as the POSIX side (safefile.h) in Windows' terms. The map is opened
// first, for reading and writing, so that Windows' own rules refuse what they
// refuse (a read-only file, a file another program holds without letting
// others write). A regular file is then replaced: a new file in the same
// folder is given the old one's attributes, creation time and access control
// list, written, flushed, and renamed over the map through its own handle in
// one step (MoveFileEx's rename). Where the replacement cannot be made or
// could not carry the old file's owner, the map is written in place with its
// old bytes kept to put back.
//
// ReplaceFileW would carry those things itself, but not in one step: Wine's
// moves the old map aside first, and a save killed there left no map under
// its name in 4 of 40 kills; the rename by handle left none torn.
#include "safefile.h"

#include "errors.h"
#include "winfile.h"

#include <aclapi.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <io.h>
#include <random>

namespace varlush {

using win32::Handle;
using win32::throwLastError;

namespace {

// Whether this thread's write goes to the disk (Flush::ToDisk). It rides
// along the one call of writeFileSafely that sets it, instead of through every
// road of the writer's arguments.
thread_local Flush flushing = Flush::ToDisk;

// FlushFileBuffers when the write goes to the disk; true when the system may keep it.
bool flushToDisk(HANDLE h)
{
    return flushing == Flush::ToDisk ? ::FlushFileBuffers(h) != 0 : true;
}

// Writes everything at the handle's position or throws; a write that stores
// less than it was given is a full disk.
void writeAll(HANDLE h, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(h, data, chunk, &written, nullptr))
            throwLastError();
        if (written == 0)
            throw InOutError(InOutError::DiskFull);
        data += written;
        size -= written;
    }
}

using Producer = std::function<void(const ByteSink &)>;

// Writes what `produce` makes at the handle's position; returns how many
// bytes that was.
std::uint64_t writeProduced(HANDLE h, const Producer &produce)
{
    std::uint64_t total = 0;
    produce([&](const unsigned char *data, std::size_t size) {
        writeAll(h, data, size);
        total += size;
    });
    return total;
}

bool seekTo(HANDLE h, std::uint64_t offset)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) != 0;
}

bool setLength(HANDLE h, std::uint64_t length)
{
    return seekTo(h, length) && ::SetEndOfFile(h) != 0;
}

// ---------------------------------------------------------------- in place

// Writes over a map's old bytes, then cuts it to length and flushes it: for a
// map with more than one link, or one whose folder will not take the
// replacement. Nothing is cut before the new bytes are all written, and a
// failure puts the old bytes back when they could be read.
void writeOver(Handle &target, bool readable, const Producer &produce)
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(target.get(), &size))
        throwLastError();
    const auto oldSize = static_cast<std::uint64_t>(size.QuadPart);
    // Maps are small; a huge file that is no map is written without a copy.
    constexpr std::uint64_t largestCopy = std::uint64_t(64) << 20;
    std::vector<unsigned char> old;
    bool haveOld = false;
    if (readable && oldSize <= largestCopy && seekTo(target.get(), 0)) {
        old.resize(static_cast<std::size_t>(oldSize));
        std::size_t got = 0;
        DWORD n = 0;
        while (got < old.size() &&
               ::ReadFile(target.get(), old.data() + got, static_cast<DWORD>(old.size() - got), &n, nullptr) && n > 0)
            got += n;
        haveOld = got == old.size();
    }
    try {
        if (!seekTo(target.get(), 0))
            throwLastError();
        const std::uint64_t written = writeProduced(target.get(), produce);
        if (oldSize > written && !setLength(target.get(), written))
            throwLastError();
        if (!flushToDisk(target.get()))
            throwLastError();
    } catch (...) {
        if (haveOld) {
            const DWORD saved = ::GetLastError();
            DWORD n = 0;
            if (seekTo(target.get(), 0) &&
                ::WriteFile(target.get(), old.data(), static_cast<DWORD>(old.size()), &n, nullptr) && n == old.size() &&
                setLength(target.get(), oldSize))
                ::FlushFileBuffers(target.get());
            ::SetLastError(saved);
        }
        throw;
    }
    if (!target.close())
        throwLastError();
}

// ------------------------------------------------------------- replacement

// Temporary names as on the other systems: the prefix of temporaryPrefix
// and 6 random characters.
constexpr std::size_t TemporaryNameSize = 16;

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

// Removes the temporary files of `mapName` that a save killed on the way left
// in `folder`. A living save holds its temporary file open without sharing,
// so one that opens with no sharing belongs to none; it is opened to be
// deleted when closed, and only when it is a minute old.
void clearLeftovers(const std::wstring &folder, const std::wstring &mapName)
{
    const std::wstring prefix = widePrefix(mapName);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileExW((folder + prefix + L"*").c_str(), FindExInfoBasic, &found,
                                             FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME &t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    constexpr std::uint64_t minute = 60ull * 10000000ull; // in 100 ns
    do {
        const std::wstring name = found.cFileName;
        if (name.size() != TemporaryNameSize || name.compare(0, prefix.size(), prefix) != 0 ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            ticks(now) - ticks(found.ftLastWriteTime) < minute)
            continue;
        Handle leftover(::CreateFileW((folder + name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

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

// A new file in a folder, holding what is made, flushed, to take the map's name.
// Until it has taken it, it is marked for deletion, so that a save killed on
// the way leaves nothing behind; the mark goes only in the instant before the
// rename.
class Temporary {
public:
    Temporary(const std::wstring &folder, const std::wstring &mapName) : folder_(folder), prefix_(widePrefix(mapName))
    {}
    ~Temporary() { discard(); }
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;

    // Returns 0 or the Windows error of the failure.
    DWORD create()
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::wstring path = folder_ + temporaryName(prefix_);
            HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                file_.reset(h);
                path_ = path;
                pending_ = setDeletePending(h, true);
                return 0;
            }
            const DWORD err = ::GetLastError();
            if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
                return err;
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE handle() const { return file_.get(); }

    // Writes what `produce` makes and flushes it to the disk.
    void write(const Producer &produce)
    {
        writeProduced(file_.get(), produce);
        if (!flushToDisk(file_.get()))
            throwLastError();
    }

    // Renames the file over `target` in one step and closes it. Returns 0, or
    // the Windows error with the file still marked and open, for discard().
    DWORD renameOver(const std::wstring &target)
    {
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
        auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::copy(target.begin(), target.end(), info->FileName);
        if (pending_ && !setDeletePending(file_.get(), false))
            return ::GetLastError();
        pending_ = false;
        if (!::SetFileInformationByHandle(file_.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
            const DWORD err = ::GetLastError();
            pending_ = setDeletePending(file_.get(), true);
            return err;
        }
        path_.clear();
        // The rename reaches the disk (MOVEFILE_WRITE_THROUGH), and a network
        // share may report a full disk only on closing.
        const bool flushed = flushToDisk(file_.get());
        const DWORD err = flushed ? 0 : ::GetLastError();
        if (!file_.close() && flushed)
            return ::GetLastError();
        return err;
    }

    void discard()
    {
        if (file_.valid()) {
            if (!pending_ && !path_.empty())
                setDeletePending(file_.get(), true);
            file_.reset();
        }
        path_.clear();
    }

private:
    std::wstring folder_;
    std::wstring prefix_;
    Handle file_;
    std::wstring path_;
    bool pending_ = false;
};

// Thrown inside a replacement when it cannot be made: the caller writes in
// place instead.
struct CannotReplace {};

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
// creation time and its access control list. Throws CannotReplace when the
// new file would not belong to the old file's owner or the list cannot be
// carried over.
void copyIdentity(HANDLE from, HANDLE to)
{
    FILE_BASIC_INFO old{};
    if (!::GetFileInformationByHandleEx(from, FileBasicInfo, &old, sizeof old))
        throw CannotReplace();
    FILE_BASIC_INFO info{};
    info.CreationTime = old.CreationTime;
    info.FileAttributes = old.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (info.FileAttributes == 0)
        info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(to, FileBasicInfo, &info, sizeof info))
        throw CannotReplace();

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
        throw CannotReplace();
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
    if (!ok)
        throw CannotReplace();
}

// Replaces the regular file open as `target` by a new file holding what
// `produce` makes.
// The handle is closed on the way. Throws CannotReplace when writing in
// place is the road.
void replace(Handle &target, const std::wstring &wide, const Producer &produce)
{
    std::wstring full = finalPath(target.get());
    if (full.empty())
        full = win32::fullPath(wide);
    std::wstring folder;
    std::wstring name;
    if (!win32::splitPath(full, folder, name))
        throw CannotReplace();

    // Another program holding the map without letting it be deleted or
    // renamed (FILE_SHARE_DELETE), or an ACL that forbids deleting it, rules
    // the replacement out; asked first, so that no temporary file is made in
    // vain.
    {
        Handle deletable(::CreateFileW(full.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!deletable.valid())
            throw CannotReplace();
    }

    Temporary temp(folder, name);
    if (const DWORD err = temp.create()) {
        if (isFolderTrouble(err))
            throw CannotReplace();
        throw InOutError::fromWin32(err);
    }
    copyIdentity(target.get(), temp.handle());
    temp.write(produce);

    // Windows replaces no file that is open, ours included. Should someone
    // else open the map meanwhile without letting it be renamed over, the
    // rename fails and the map is written in place through a handle opened
    // again.
    target.reset();
    if (const DWORD err = temp.renameOver(full)) {
        temp.discard();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_NOT_SAME_DEVICE ||
            err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION || err == ERROR_INVALID_PARAMETER)
            throw CannotReplace();
        throw InOutError::fromWin32(err);
    }
    clearLeftovers(folder, name);
}

// A name that does not exist yet: the map appears whole or not at all.
void create(const std::wstring &wide, const Producer &produce)
{
    const std::wstring full = win32::fullPath(wide);
    std::wstring folder;
    std::wstring name;
    if (!win32::splitPath(full, folder, name))
        throw InOutError(InOutError::AccessDenied);
    Temporary temp(folder, name);
    if (const DWORD err = temp.create())
        throw InOutError::fromWin32(err);
    temp.write(produce);
    if (const DWORD err = temp.renameOver(full))
        throw InOutError::fromWin32(err);
    clearLeftovers(folder, name);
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

void writeToDescriptor(const unsigned char *data, std::size_t size, int fd)
{
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2))
        throw InOutError::fromErrno(EBADF);
    writeAll(h, data, size);
}

int ownDescriptorNamedBy(const std::string &)
{
    // Windows gives a process's descriptors no names in the file system.
    return -1;
}

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, Streams streams)
{
    writeFileSafely([&](const ByteSink &put) { put(bytes.data(), bytes.size()); }, path, streams);
}

void writeFileSafely(const std::vector<unsigned char> &bytes, const std::string &path, Streams streams, Flush flush)
{
    struct Scope {
        explicit Scope(Flush f) { flushing = f; }
        ~Scope() { flushing = Flush::ToDisk; }
    } scope(flush);
    writeFileSafely(bytes, path, streams);
}

void writeFileSafely(const Producer &produce, const std::string &path, Streams streams)
{
    const std::wstring wide = win32::widePath(path);
    if (wide.empty())
        throw InOutError(InOutError::FileNotFound);

    bool readable = true;
    Handle target(openExisting(wide, readable));
    if (!target.valid()) {
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) {
            create(wide, produce);
            return;
        }
        throwLastError();
    }

    switch (::GetFileType(target.get())) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_PIPE:
        if (streams == Streams::Refused)
            throw NotAFileError(NotAFileError::Kind::Fifo);
        [[fallthrough]];
    default:
        // A pipe, the console, NUL or another device: written as it is.
        writeProduced(target.get(), produce);
        if (!target.close())
            throwLastError();
        return;
    }

    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(target.get(), &info))
        throwLastError();
    if (info.nNumberOfLinks == 1) {
        try {
            replace(target, wide, produce);
            return;
        } catch (const CannotReplace &) {
            // On to writing in place.
        }
        if (!target.valid()) {
            target.reset(openExisting(wide, readable));
            if (!target.valid())
                throwLastError();
        }
    }
    writeOver(target, readable, produce);
}

} // namespace varlush
