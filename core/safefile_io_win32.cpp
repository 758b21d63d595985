// The safe save's primitives on Windows (safefile_platform.h), through the
// wide Win32 file functions: errors, open handles, and the contents:
// positioned reads and writes, truncating, flushing, room on the disk, the
// spool.
#include "safefile_win32.h"

#include "errors.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace varlush::saving {

// Fills the prefix up to TemporaryNameSize characters: "varlush-" has 8, so 8 random ones follow.
// A prefix already that long comes back unchanged. The name may still be taken, so the caller has
// to create the file in a way that fails on an existing one.
std::wstring temporaryName(const std::wstring &prefix)
{
    static std::mt19937_64 random([] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }());
    static const wchar_t digits[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name = prefix;
    // The array counts its closing null, 37 elements in all, so one is taken off to draw from the
    // 36 real characters.
    while (name.size() < TemporaryNameSize)
        name += digits[random() % (sizeof(digits) / sizeof(digits[0]) - 1)];
    return name;
}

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
    // The handle is released before it is closed, so that the destructor does not close it a
    // second time, even if this close reports an error.
    const HANDLE h = reinterpret_cast<HANDLE>(release());
    return ::CloseHandle(h) ? 0 : lastError();
}

// Windows ends no process for a write past a limit.
struct SaveScope::State {};
// Defined after State, because the unique_ptr needs the complete type to delete it; state_ stays
// null here.
SaveScope::SaveScope() = default;
SaveScope::~SaveScope() = default;

// ---------------------------------------------------------------- contents

Error writeAll(File &file, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        // WriteFile counts in a DWORD, so a large block goes in pieces of at most 1 GiB: 2.5 GiB
        // takes at least three calls.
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
        // Worked out anew on each pass, so that a short write is continued at offset + put.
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
            // A positioned read starting at the end fails with this code instead of returning 0
            // bytes. Asking for 16 bytes of a 10-byte file gets 10, then meets this, and 10 is
            // returned.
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
    // SetEndOfFile cuts or extends at the current position, so the seek must come first; the
    // position stays at `size` afterwards.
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
    // This is the whole file's allocation, not the extra: growing from 100 to 5000 bytes asks for
    // 5000. The end of the file does not move.
    info.AllocationSize.QuadPart = static_cast<LONGLONG>(newSize);
    if (::SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &info, sizeof info))
        return 0;
    const Error err = lastError();
    if (err != ERROR_DISK_FULL && err != ERROR_HANDLE_DISK_FULL)
        return 0;
    // `err` was taken before this call, which may change the thread's last error.
    truncate(file, oldSize);
    return err;
}

File spoolFile(const std::string &path)
{
    std::wstring folder(MAX_PATH + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(folder.size()), &folder[0]);
    if (n == 0 || n > folder.size())
        fail(lastError(), path);
    // On success `n` leaves out the closing null, so this drops the unused rest of the buffer.
    folder.resize(n);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring name = folder + temporaryName(L"varlush-");
        // Share mode 0 keeps others from opening the file, and the system deletes it when the
        // handle closes, even if the process is killed. CREATE_NEW makes a name clash fail, and
        // only that is retried.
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

} // namespace varlush::saving
