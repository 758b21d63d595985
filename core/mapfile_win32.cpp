// Reading map files on Windows, through the wide Win32 file functions.
#include "mapfile.h"

#include "winfile.h"

#include <cerrno>
#include <io.h>

namespace varlush {

using win32::Handle;
using win32::throwLastError;

namespace {

// Reads up to `size` bytes, stopping early only at the end of the input: the
// end of a file, or a pipe whose writer has gone.
std::size_t readUpTo(HANDLE h, unsigned char *data, std::size_t size)
{
    std::size_t total = 0;
    while (total < size) {
        DWORD got = 0;
        if (!::ReadFile(h, data + total, static_cast<DWORD>(size - total), &got, nullptr)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF)
                break;
            throwLastError();
        }
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

} // namespace

// readMap without the subject its errors get.
static LevelSet readNamed(const std::string &path, Streams streams)
{
    const std::wstring wide = win32::widePath(path);
    if (wide.empty())
        throw InOutError(InOutError::FileNotFound);
    // Others may go on reading, writing and even replacing the map while it
    // is read: the game holding it open must not keep the editor out.
    Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        throwLastError();

    // Room for one level more than the largest map: a stream that fills it
    // holds more than 99 levels and is refused, as a file of that size is.
    // Bytes short of a whole level after the 99th are ignored, as in a file.
    unsigned char buffer[(MaxLevels + 1) * LevelBytes];
    std::size_t size = 0;
    const DWORD type = ::GetFileType(file.get());
    if (type == FILE_TYPE_DISK) {
        LARGE_INTEGER fileSize{};
        if (!::GetFileSizeEx(file.get(), &fileSize))
            throwLastError();
        const int count = levelCountForSize(static_cast<std::uint64_t>(fileSize.QuadPart));
        size = static_cast<std::size_t>(count) * LevelBytes;
        if (readUpTo(file.get(), buffer, size) != size)
            throw InOutError(InOutError::ReadBeyondEnd);
    } else {
        if (streams == Streams::Refused)
            throw NotAFileError(type == FILE_TYPE_PIPE ? NotAFileError::Kind::Fifo : NotAFileError::Kind::Device);
        size = readUpTo(file.get(), buffer, sizeof buffer);
    }
    if (!file.close())
        throwLastError();
    LevelSet levels = decodeMap(buffer, size);
    levels.setMapFileName(path);
    return levels;
}

LevelSet readMap(const std::string &path, Streams streams)
{
    return aboutFile(path, [&] { return readNamed(path, streams); });
}

LevelSet readMapFrom(int fd)
{
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || h == reinterpret_cast<HANDLE>(-2))
        throw InOutError::fromErrno(EBADF);
    unsigned char buffer[(MaxLevels + 1) * LevelBytes];
    std::size_t size = 0;
    if (::GetFileType(h) == FILE_TYPE_DISK) {
        // A file handed over open (standard input) counts from where it stands.
        LARGE_INTEGER fileSize{}, at{}, none{};
        if (!::GetFileSizeEx(h, &fileSize) || !::SetFilePointerEx(h, none, &at, FILE_CURRENT))
            throwLastError();
        const std::uint64_t rest =
            fileSize.QuadPart > at.QuadPart ? static_cast<std::uint64_t>(fileSize.QuadPart - at.QuadPart) : 0;
        size = static_cast<std::size_t>(levelCountForSize(rest)) * LevelBytes;
        if (readUpTo(h, buffer, size) != size)
            throw InOutError(InOutError::ReadBeyondEnd);
    } else {
        size = readUpTo(h, buffer, sizeof buffer);
    }
    return decodeMap(buffer, size);
}

} // namespace varlush
