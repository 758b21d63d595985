// Windows only: file names and handles for the core's file code. The core
// holds every name as UTF-8; Windows takes them as UTF-16 through its wide
// functions, so that any name the file system allows can be opened whatever
// the user's code page is.
#pragma once

#ifndef _WIN32
#error "winfile.h is for Windows builds only"
#endif

#include <string>
#include <windows.h>

namespace varlush::win32 {

// The UTF-16 form of a UTF-8 name, as the wide functions take it. Both `/`
// and `\` separate folders, and a drive letter or a share may begin it. A
// name too long for the classic limit of 260 characters is made absolute and
// given the `\\?\` form that lifts it. Throws InOutError for bytes that are
// not UTF-8 (Windows' own code for a name it cannot hold, 123).
std::wstring widePath(const std::string &utf8);

// The UTF-8 form of a UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf8(const std::wstring &wide);

// `path` made absolute as Windows would resolve it now (the current folder,
// the current folder of another drive for "D:name"), in the `\\?\` form when
// it is long. Throws InOutError.
std::wstring fullPath(const std::wstring &path);

// The folder part of an absolute path, ending in `\`, and the name after it.
// False for a path that names no file in a folder (a drive's root, a share).
bool splitPath(const std::wstring &full, std::wstring &folder, std::wstring &name);

// A handle owned by a scope; closing keeps GetLastError intact.
class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE)
    {
        if (valid()) {
            const DWORD saved = ::GetLastError();
            ::CloseHandle(h_);
            ::SetLastError(saved);
        }
        h_ = h;
    }
    // Closes now; false (with GetLastError set) when closing failed.
    bool close()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// Throws the InOutError for the calling thread's last Windows error.
[[noreturn]] void throwLastError();

} // namespace varlush::win32
