/*
 * Turns the core's UTF-8 names into the UTF-16 that Windows takes, and back, and makes paths
 * absolute or splits them. widePath converts and checks a name, then passes it to fullPath when it
 * is long; a shorter relative name stays relative. A failed conversion there or a failed lookup
 * throws InOutError, while utf8 returns an empty string. splitPath works on the text alone.
 */
#include "winfile.h"

#include "errors.h"

#include <algorithm>

namespace varlush::win32 {

namespace {

// Below this many characters a name needs no `\\?\` form: the classic limit
// (MAX_PATH, 260) less room for the temporary names made beside a map.
constexpr std::size_t ShortEnough = MAX_PATH - 20;

bool isSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

} // namespace

// Call it straight after the failure: another Windows call in between may replace the thread's
// error code.
void throwLastError()
{
    throw InOutError::fromWin32(::GetLastError());
}

std::wstring widePath(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The length is passed as an int, so a larger size is capped here and refused by the
    // comparison below.
    const int size = static_cast<int>(std::min<std::size_t>(utf8.size(), 0x7fffffff));
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0 || static_cast<std::size_t>(size) != utf8.size())
        throw InOutError::fromWin32(ERROR_INVALID_NAME);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, &wide[0], length);
    // An embedded null would cut the name short in functions that take a C string, and so name
    // another file.
    if (wide.find(L'\0') != std::wstring::npos)
        throw InOutError::fromWin32(ERROR_INVALID_NAME);
    return wide.size() < ShortEnough ? wide : fullPath(wide);
}

std::string utf8(const std::wstring &wide)
{
    if (wide.empty())
        return std::string();
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, &text[0], length, nullptr, nullptr);
    return text;
}

std::wstring fullPath(const std::wstring &path)
{
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return path;
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full;
    while (size > 0) {
        full.assign(size, L'\0');
        const DWORD got = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
        // Success gives the length without the terminating null, so less than size; too small a
        // buffer gives the size needed, for another try.
        if (got < size) {
            full.resize(got);
            break;
        }
        size = got; // the current folder changed meanwhile
    }
    if (size == 0 || full.empty())
        throwLastError();
    if (full.size() < ShortEnough)
        return full;
    // `\\?\` turns off every reading of the name: it must be absolute, with
    // backslashes only, as GetFullPathNameW gives it.
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool splitPath(const std::wstring &full, std::wstring &folder, std::wstring &name)
{
    std::size_t slash = full.size();
    while (slash > 0 && !isSeparator(full[slash - 1]))
        --slash;
    if (slash == 0 || slash == full.size())
        return false;
    name = full.substr(slash);
    folder = full.substr(0, slash);
    if (name == L"." || name == L"..")
        return false;
    return true;
}

} // namespace varlush::win32
