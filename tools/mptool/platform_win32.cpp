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

bool same(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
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

bool sameStoredFile(int fd, const std::string &path)
{
    BY_HANDLE_FILE_INFORMATION opened {}, other {};
    const auto h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && identify(h, opened) && identify(path, other) && same(opened, other);
}

bool sameStoredFile(const std::string &a, const std::string &b)
{
    BY_HANDLE_FILE_INFORMATION first {}, second {};
    return identify(a, first) && identify(b, second) && same(first, second);
}
