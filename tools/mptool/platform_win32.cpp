#include "platform.h"

#include "winfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <string>
#include <vector>
#include <windows.h>

using varlush::win32::Handle;

namespace {

UINT consoleCodePage = 0;

void restoreConsole()
{
    if (consoleCodePage != 0)
        ::SetConsoleOutputCP(consoleCodePage);
}

// A file's identity: its volume and its number there.
bool identify(HANDLE h, BY_HANDLE_FILE_INFORMATION &info)
{
    return ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) != 0;
}

bool identify(const std::string &path, BY_HANDLE_FILE_INFORMATION &info)
{
    std::wstring wide;
    try {
        wide = varlush::win32::widePath(path);
    } catch (...) {
        return false;
    }
    // No access asked, only the identity; a folder opens too.
    const Handle h(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return h.valid() && identify(h.get(), info);
}

FileIdentity identity(const BY_HANDLE_FILE_INFORMATION &info)
{
    FileIdentity id;
    id.known = true;
    id.device = info.dwVolumeSerialNumber;
    id.number = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return id;
}

HANDLE handleOf(int fd)
{
    // The C library keeps descriptors 0 to 2 even without a stream behind
    // them, with the handle -2.
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return h == reinterpret_cast<HANDLE>(-2) ? INVALID_HANDLE_VALUE : h;
}

} // namespace

void preparePlatform(int &argc, char **&argv)
{
    // The manifest makes UTF-8 the active code page where Windows knows that
    // setting (from 10 version 1903); the wide command line is UTF-16
    // everywhere, so the arguments are taken from it.
    int count = 0;
    if (wchar_t **wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        static std::vector<std::string> arguments;
        static std::vector<char *> pointers;
        for (int i = 0; i < count; ++i)
            arguments.push_back(varlush::win32::utf8(wide[i]));
        for (std::string &a : arguments)
            pointers.push_back(&a[0]);
        pointers.push_back(nullptr);
        ::LocalFree(wide);
        argc = count;
        argv = pointers.data();
    }
    // Maps and their text pass byte for byte.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    // Messages are UTF-8; a console shows them so while mptool runs.
    if (const UINT previous = ::GetConsoleOutputCP()) {
        if (previous != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
            consoleCodePage = previous;
            std::atexit(restoreConsole);
        }
    }
}

int openForReading(const std::string &path)
{
    std::wstring wide;
    try {
        wide = varlush::win32::widePath(path);
    } catch (...) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            errno = EISDIR;
    }
    return fd;
}

bool isFolder(int)
{
    // Windows opens no folder as a descriptor to read (see openForReading).
    return false;
}

bool namesSocket(const std::string &)
{
    // Not told apart here: whatever cannot be opened on Windows is reported
    // by the error of its opening.
    return false;
}

FileIdentity identityOf(int fd)
{
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE h = handleOf(fd);
    return h != INVALID_HANDLE_VALUE && identify(h, info) ? identity(info) : FileIdentity();
}

FileIdentity identityOf(const std::string &path)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return identify(path, info) ? identity(info) : FileIdentity();
}

bool isOpenDescriptor(int fd)
{
    return handleOf(fd) != INVALID_HANDLE_VALUE;
}

bool isTerminal(int fd)
{
    // Not _isatty, which says yes to every character device, NUL included.
    DWORD mode = 0;
    const HANDLE h = handleOf(fd);
    return h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) != 0;
}

bool namesTerminal(const std::string &path)
{
    std::wstring wide;
    try {
        wide = varlush::win32::widePath(path);
    } catch (...) {
        return false;
    }
    // Opened as it is, nothing created or cut; a file is a disk, not a
    // character device, and is let go untouched.
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD mode = 0;
    const bool console = ::GetFileType(h) == FILE_TYPE_CHAR && ::GetConsoleMode(h, &mode) != 0;
    ::CloseHandle(h);
    return console;
}
