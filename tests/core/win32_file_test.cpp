// The map file layer on Windows: what only Windows has (sharing modes, the
// read-only attribute, drive letters, backslashes, UTF-16 names) and what a
// careless port gets wrong there (text mode, rename over an existing file).
#include "mapfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

using namespace varlush;

namespace {

std::wstring wide(const std::string &utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &w[0], n);
    return w;
}

std::string narrow(const std::wstring &w)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

// Clears the attributes that would stop a deletion, then deletes.
void removeTree(const std::wstring &path)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(child);
            else
                ::DeleteFileW(child.c_str());
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(path.c_str());
}

// A fresh folder in the user's temporary folder, with a Cyrillic name so that
// every test goes through UTF-16 names; removed at the end.
class Folder {
public:
    Folder()
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
        EXPECT_GT(n, 0u);
        for (unsigned i = ::GetCurrentProcessId() * 1000u;; ++i) {
            path_ = std::wstring(temp, n) + L"карты-" + std::to_wstring(i);
            if (::CreateDirectoryW(path_.c_str(), nullptr))
                break;
            EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
        }
    }
    ~Folder() { removeTree(path_); }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // A name in the folder, as the core takes it: UTF-8, with backslashes.
    std::string file(const std::string &name) const { return narrow(path_) + "\\" + name; }
    const std::wstring &path() const { return path_; }

    // The names in the folder, sorted, in UTF-8.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    names.push_back(narrow(name));
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::wstring path_;
};

// The whole file through the wide functions, so that nothing of the C
// library (its text mode, its code page) stands between.
std::string readBytes(const std::string &path)
{
    const HANDLE h =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(cannot open: " + std::to_string(::GetLastError()) + ")";
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    ::CloseHandle(h);
    return bytes;
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
    ::CloseHandle(h);
}

// A map of `count` levels in which every cell holds `code`, except that the
// last cell of each level holds its level number.
LevelSet mapOf(int count, Code code)
{
    LevelSet s;
    while (s.LevelCount() < count)
        s.addLevel();
    for (int l = 1; l <= count; ++l)
        for (int cell = 1; cell <= CellsPerLevel; ++cell)
            s.setMap(columnOfCell(cell), rowOfCell(cell), l, cell == CellsPerLevel ? l : code);
    return s;
}

struct Failure {
    int code = 0;        // the table's code; -1: no input-output error
    int systemError = 0; // GetLastError's code
    std::string message = "(no error)";
};

template <typename F> Failure failureOf(F &&f)
{
    Failure failure;
    try {
        f();
    } catch (const InOutError &e) {
        failure.code = e.code();
        failure.systemError = e.systemError();
        failure.message = e.what();
    } catch (const std::exception &e) {
        failure.code = -1;
        failure.message = e.what();
    }
    return failure;
}

// Whether this account may write a file that has the read-only attribute.
// Windows never lets anyone; Wine run by root does, because the kernel lets
// root write files whose mode says read-only.
bool readOnlyAttributeIsKept(const Folder &dir)
{
    const std::string probe = dir.file("probe");
    writeBytes(probe, "x");
    ::SetFileAttributesW(wide(probe).c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE h = ::CreateFileW(wide(probe).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool kept = h == INVALID_HANDLE_VALUE;
    if (!kept)
        ::CloseHandle(h);
    ::SetFileAttributesW(wide(probe).c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(wide(probe).c_str());
    return kept;
}

} // namespace

// Codes 10, 13 and 26 are "\n", "\r" and "^Z" to a C library in text mode,
// which would write 0d 0a for 10 and stop reading at 26.
TEST(Win32File, CodesThatTextModeWouldMangleRoundTrip)
{
    Folder dir;
    LevelSet s;
    s.addLevel();
    const Code codes[] = {10, 26, 13, 0x0a0d1a0a, 0x1a, -10};
    for (int l = 1; l <= 2; ++l)
        for (int cell = 1; cell <= CellsPerLevel; ++cell)
            s.setMap(columnOfCell(cell), rowOfCell(cell), l, codes[(cell + l) % 6]);
    const std::string path = dir.file("text-mode.mp");
    writeMap(s, path);
    const std::string bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 2u * LevelBytes);
    const std::vector<unsigned char> expected = encodeMap(s);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(),
                           [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    const LevelSet back = readMap(path);
    EXPECT_EQ(back.LevelCount(), 2);
    EXPECT_EQ(encodeMap(back), expected);
}

// Standard input and output as mptool takes them: descriptors of the C
// library, in binary mode. A file is read from where it stands; a pipe to its
// end; the bytes written go through as they are.
TEST(Win32File, DescriptorsHandedOver)
{
    Folder dir;
    LevelSet s = mapOf(3, 0x0a0d1a0a); // "\n", "\r", "^Z" and "\n" again
    const std::string path = dir.file("три.mp");
    writeMap(s, path);
    const std::vector<unsigned char> all = encodeMap(s);

    const int file = ::_wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::_lseek(file, LevelBytes, SEEK_SET), LevelBytes);
    const LevelSet rest = readMapFrom(file);
    ::_close(file);
    EXPECT_EQ(rest.LevelCount(), 2);
    EXPECT_EQ(encodeMap(rest), std::vector<unsigned char>(all.begin() + LevelBytes, all.end()));

    int fds[2];
    ASSERT_EQ(::_pipe(fds, 65536, _O_BINARY), 0);
    writeToDescriptor(all.data(), all.size(), fds[1]);
    ::_close(fds[1]);
    const LevelSet piped = readMapFrom(fds[0]);
    ::_close(fds[0]);
    EXPECT_EQ(encodeMap(piped), all);

    const std::string out = dir.file("вывод.mp");
    const int written = ::_wopen(wide(out).c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, 0644);
    ASSERT_GE(written, 0);
    writeToDescriptor(all.data(), all.size(), written);
    ::_close(written);
    EXPECT_EQ(readBytes(out), std::string(all.begin(), all.end()));

    const int readOnly = ::_wopen(wide(out).c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(readOnly, 0);
    EXPECT_EQ(failureOf([&] { writeToDescriptor(all.data(), 1, readOnly); }).code, InOutError::AccessDenied);
    ::_close(readOnly);
}

// Saving over a map replaces it whole (the C library's rename would refuse
// an existing name), leaves nothing beside it, and keeps the attributes the
// user gave the file. (Its creation time is kept too, but Wine keeps none.)
TEST(Win32File, SaveReplacesAnExistingMapAndKeepsItsAttributes)
{
    Folder dir;
    const std::string path = dir.file("old.mp");
    writeBytes(path, std::string(999, 'z'));
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    writeMap(mapOf(2, 3), path);
    const std::vector<unsigned char> expected = encodeMap(mapOf(2, 3));
    EXPECT_EQ(readBytes(path), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.mp"});
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN) << std::hex << attributes;

    // A shorter map after a longer one leaves no tail of the old.
    writeMap(mapOf(1, 4), path);
    EXPECT_EQ(readBytes(path).size(), std::size_t(LevelBytes));
}

// Names in Cyrillic (and beyond the Basic Multilingual Plane) reach the file
// system as themselves, not as the "?" of a narrow code page.
TEST(Win32File, CyrillicNames)
{
    Folder dir;
    const std::string sub = dir.file("Уровни Варлуша");
    ASSERT_TRUE(::CreateDirectoryW(wide(sub).c_str(), nullptr));
    for (const std::string name : {"Карта №1.mp", "ёжик 🦔.mp"}) {
        const std::string path = sub + "\\" + name;
        writeMap(mapOf(3, 2), path);
        const LevelSet back = readMap(path);
        EXPECT_EQ(back.LevelCount(), 3) << name;
        EXPECT_EQ(back.MapFileName(), path);
        EXPECT_EQ(::GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << name;
        // Saved again: replaced under its own name, nothing left beside it.
        writeMap(mapOf(1, 1), path);
        EXPECT_EQ(readMap(path).LevelCount(), 1) << name;
    }
    Folder listing;
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((wide(sub) + L"\\*.mp").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do
        names.push_back(narrow(found.cFileName));
    while (::FindNextFileW(search, &found));
    ::FindClose(search);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Карта №1.mp", "ёжик 🦔.mp"}));
}

// Backslashes, slashes, drive letters and names longer than the classic limit
// of 260 characters are all understood.
TEST(Win32File, PathSpellings)
{
    Folder dir;
    const std::string folder = narrow(dir.path());
    ASSERT_TRUE(::CreateDirectoryW(wide(folder + "\\sub").c_str(), nullptr));

    const std::string spellings[] = {
        folder + "\\sub\\back.mp",
        folder + "/sub/forward.mp",
        folder + "/sub\\mixed.mp",
        folder + "\\sub\\.\\..\\sub\\dots.mp",
    };
    for (const std::string &path : spellings) {
        writeMap(mapOf(2, 1), path);
        EXPECT_EQ(readMap(path).LevelCount(), 2) << path;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});

    // "C:name" is a name in the current folder of drive C; "name" one in the
    // current folder.
    wchar_t saved[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    ASSERT_TRUE(::SetCurrentDirectoryW((dir.path() + L"\\sub").c_str()));
    const std::string drive = folder.substr(0, 2); // "C:"
    ASSERT_EQ(drive[1], ':');
    writeMap(mapOf(3, 1), drive + "drive-relative.mp");
    writeMap(mapOf(4, 1), "relative.mp");
    EXPECT_EQ(readMap(drive + "drive-relative.mp").LevelCount(), 3);
    ASSERT_TRUE(::SetCurrentDirectoryW(saved));
    EXPECT_EQ(readMap(folder + "\\sub\\drive-relative.mp").LevelCount(), 3);
    EXPECT_EQ(readMap(folder + "\\sub\\relative.mp").LevelCount(), 4);

    // Deep folders past 260 characters, reached through a relative path too.
    std::string deep = folder;
    while (deep.size() < 300) {
        deep += "\\папка-с-длинным-именем";
        ASSERT_TRUE(::CreateDirectoryW((L"\\\\?\\" + wide(deep)).c_str(), nullptr)) << ::GetLastError();
    }
    const std::string longPath = deep + "\\длинный путь.mp";
    writeMap(mapOf(5, 1), longPath);
    EXPECT_EQ(readMap(longPath).LevelCount(), 5);
    writeMap(mapOf(6, 1), longPath);
    EXPECT_EQ(readMap(longPath).LevelCount(), 6);
}

// Windows' own error codes are the table's: 2, 3, 5 with their messages; an
// impossible name is Windows' own code, 123, as "I/O error 123".
TEST(Win32File, ErrorCodesComeStraightFromWindows)
{
    Folder dir;
    ASSERT_TRUE(::CreateDirectoryW((dir.path() + L"\\folder.mp").c_str(), nullptr));
    struct Case {
        std::string path;
        bool write;
        int code;
        int systemError;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("missing.mp"), false, InOutError::FileNotFound, 2, "File not found"},
        {dir.file("no\\such\\folder.mp"), false, InOutError::InvalidFilename, 3, "Invalid filename"},
        {dir.file("no\\such\\folder.mp"), true, InOutError::InvalidFilename, 3, "Invalid filename"},
        {dir.file("folder.mp"), false, InOutError::AccessDenied, 5, "File access denied"},
        {dir.file("folder.mp"), true, InOutError::AccessDenied, 5, "File access denied"},
        {dir.file("what?.mp"), false, InOutError::Other, ERROR_INVALID_NAME, "I/O error 123"},
        {dir.file("what?.mp"), true, InOutError::Other, ERROR_INVALID_NAME, "I/O error 123"},
        {dir.file("bad \xff utf-8.mp"), true, InOutError::Other, ERROR_INVALID_NAME, "I/O error 123"},
    };
    const LevelSet s;
    for (const Case &c : cases) {
        const Failure f = c.write ? failureOf([&] { writeMap(s, c.path); }) : failureOf([&] { readMap(c.path); });
        EXPECT_EQ(f.code, c.code) << (c.write ? "write " : "read ") << c.path;
        EXPECT_EQ(f.systemError, c.systemError) << (c.write ? "write " : "read ") << c.path;
        EXPECT_EQ(f.message, c.message) << (c.write ? "write " : "read ") << c.path;
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"folder.mp"});
    EXPECT_EQ(std::string(InOutError::fromWin32(ERROR_DISK_FULL).what()), "Disk full");
    EXPECT_EQ(InOutError::fromWin32(ERROR_HANDLE_DISK_FULL).code(), InOutError::DiskFull);
    EXPECT_EQ(InOutError::fromWin32(ERROR_HANDLE_DISK_FULL).systemError(), ERROR_HANDLE_DISK_FULL);
    EXPECT_EQ(std::string(InOutError::fromWin32(ERROR_TOO_MANY_OPEN_FILES).what()), "Too many open files");
}

// The game, or a second editor, holding the map open without letting others
// write it: the save is refused with a message that says so, and the old map
// is untouched. Reading still works, as the holder lets others read.
TEST(Win32File, SharingViolationKeepsTheOldMap)
{
    Folder dir;
    const std::string path = dir.file("held.mp");
    writeMap(mapOf(2, 1), path);
    const std::string old = readBytes(path);

    const HANDLE holder =
        ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const Failure f = failureOf([&] { writeMap(mapOf(5, 2), path); });
    EXPECT_EQ(f.code, InOutError::Other);
    EXPECT_EQ(f.systemError, ERROR_SHARING_VIOLATION);
    EXPECT_EQ(f.message, "Файл открыт другой программой (I/O error 32)");
    EXPECT_EQ(readMap(path).LevelCount(), 2);
    ::CloseHandle(holder);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"held.mp"});

    // Held with no sharing at all, even reading is refused, with the same words.
    const HANDLE locked = ::CreateFileW(wide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    EXPECT_EQ(failureOf([&] { readMap(path); }).systemError, ERROR_SHARING_VIOLATION);
    ::CloseHandle(locked);
}

// A holder that lets others write but not delete or rename: the map cannot
// be replaced, so it is written in place, and the holder sees the new map.
TEST(Win32File, MapHeldWithoutDeleteSharingIsWrittenInPlace)
{
    Folder dir;
    const std::string path = dir.file("shared.mp");
    writeMap(mapOf(3, 1), path);
    const HANDLE holder = ::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    writeMap(mapOf(1, 4), path);
    char first[4] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(holder, first, 4, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(first[0], 4);
    LARGE_INTEGER size{};
    ASSERT_TRUE(::GetFileSizeEx(holder, &size));
    EXPECT_EQ(size.QuadPart, LevelBytes);
    ::CloseHandle(holder);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.mp"});
}

// A map with the read-only attribute opens; saving over it is refused with
// "File access denied" and leaves it as it was.
TEST(Win32File, ReadOnlyAttributeOpensButRefusesSaving)
{
    Folder dir;
    if (!readOnlyAttributeIsKept(dir)) {
        if (std::getenv("VARLUSH_READONLY_MUST_HOLD"))
            FAIL() << "this account wrote a file that has the read-only attribute";
        GTEST_SKIP() << "this account writes read-only files (Wine run by root); checked by the unprivileged run";
    }
    const std::string path = dir.file("read-only.mp");
    writeMap(mapOf(2, 1), path);
    const std::string old = readBytes(path);
    ASSERT_TRUE(::SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY));

    EXPECT_EQ(readMap(path).LevelCount(), 2);
    const Failure f = failureOf([&] { writeMap(mapOf(4, 1), path); });
    EXPECT_EQ(f.code, InOutError::AccessDenied);
    EXPECT_EQ(f.message, "File access denied");
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"read-only.mp"});
    EXPECT_TRUE(::GetFileAttributesW(wide(path).c_str()) & FILE_ATTRIBUTE_READONLY);
}

// A map with a second hard link stays one file under both names.
TEST(Win32File, HardLinkedMapIsWrittenInPlace)
{
    Folder dir;
    const std::string path = dir.file("a.mp");
    writeMap(mapOf(1, 1), path);
    ASSERT_TRUE(::CreateHardLinkW(wide(dir.file("b.mp")).c_str(), wide(path).c_str(), nullptr));
    writeMap(mapOf(3, 2), path);
    EXPECT_EQ(readMap(dir.file("b.mp")).LevelCount(), 3);
    writeMap(mapOf(2, 2), dir.file("b.mp"));
    EXPECT_EQ(readMap(path).LevelCount(), 2);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.mp", "b.mp"}));
}

// NUL is a device: written as it is, read as an empty stream, and refused
// where only a file will do.
TEST(Win32File, DevicesAreNotFiles)
{
    EXPECT_NO_THROW(writeMap(mapOf(1, 1), "NUL"));
    EXPECT_THROW(readMap("NUL"), MapFormatError);
    EXPECT_THROW(readMap("NUL", Streams::Refused), NotAFileError);
}

// Temporary files that a killed save left are cleared by the next save of
// the same map once they are a minute old, unless a living save holds them.
TEST(Win32File, LeftoversOfKilledSavesAreCleared)
{
    Folder dir;
    const std::string path = dir.file("map.mp");
    writeMap(mapOf(1, 1), path);
    const std::string prefix = temporaryPrefix("map.mp");
    const std::string old = prefix + "abcdef", fresh = prefix + "ghijkl", held = prefix + "mnopqr",
                      other = temporaryPrefix("other.mp") + "stuvwx";
    for (const std::string &name : {old, fresh, held, other})
        writeBytes(dir.file(name), "partial");
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 120ull * 10000000ull; // two minutes ago
    const FILETIME twoMinutesAgo{t.LowPart, t.HighPart};
    for (const std::string &name : {old, held, other}) {
        const HANDLE h =
            ::CreateFileW(wide(dir.file(name)).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &twoMinutesAgo));
        ::CloseHandle(h);
    }
    const HANDLE holder =
        ::CreateFileW(wide(dir.file(held)).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    writeMap(mapOf(2, 1), path);
    ::CloseHandle(holder);
    std::vector<std::string> expected = {fresh, held, "map.mp", other};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
}

// A full disk while the new map is written: "Disk full", and the old map
// stays as it was with nothing left beside it; a new map that does not fit
// leaves no file. ctest runs this in a small file system of its own
// (win32_full_disk.sh, which names it in VARLUSH_FULL_FOLDER).
TEST(Win32FullDisk, FailedSaveKeepsTheOldMap)
{
    const char *folder = std::getenv("VARLUSH_FULL_FOLDER");
    if (!folder)
        GTEST_SKIP() << "needs a small file system (win32_full_disk.sh)";
    const std::string path = std::string(folder) + "\\old.mp";
    writeMap(mapOf(3, 1), path);
    const std::string old = readBytes(path);
    const auto entries = [&] {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found;
        const HANDLE search = ::FindFirstFileW((wide(folder) + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do
                if (found.cFileName[0] != L'.' || (found.cFileName[1] != 0 && found.cFileName[1] != L'.'))
                    names.push_back(narrow(found.cFileName));
            while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        return names;
    };

    const Failure f = failureOf([&] { writeMap(mapOf(MaxLevels, 2), path); });
    EXPECT_EQ(f.code, InOutError::DiskFull) << f.message;
    EXPECT_EQ(f.message, "Disk full");
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.mp"});

    EXPECT_EQ(failureOf([&] { writeMap(mapOf(MaxLevels, 2), std::string(folder) + "\\new.mp"); }).code,
              InOutError::DiskFull);
    EXPECT_EQ(entries(), std::vector<std::string>{"old.mp"});
}

// Saves in a loop until killed: the child process of KilledSavesNeverTearTheMap.
TEST(Win32SaveLoop, SaveUntilKilled)
{
    // The name is Cyrillic: read wide, as the narrow environment is in the
    // ANSI code page.
    wchar_t name[MAX_PATH];
    const DWORD n = ::GetEnvironmentVariableW(L"VARLUSH_SAVE_LOOP", name, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        GTEST_SKIP() << "the child of Win32File.KilledSavesNeverTearTheMap";
    const std::string path = narrow(std::wstring(name, n));
    const LevelSet maps[] = {mapOf(MaxLevels, 1), mapOf(MaxLevels / 2, 2)};
    for (unsigned i = 0;; ++i)
        writeMap(maps[i % 2], path);
}

// A save killed at any moment (TerminateProcess, as Task Manager does) leaves
// the old map or the new one, never a mixture; its temporary file, marked
// for deletion until it is complete, goes with the process.
TEST(Win32File, KilledSavesNeverTearTheMap)
{
    Folder dir;
    const std::string path = dir.file("map.mp");
    writeMap(mapOf(MaxLevels, 1), path);
    const std::vector<unsigned char> first = encodeMap(mapOf(MaxLevels, 1)),
                                     second = encodeMap(mapOf(MaxLevels / 2, 2));
    wchar_t self[MAX_PATH];
    ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=Win32SaveLoop.SaveUntilKilled";
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VARLUSH_SAVE_LOOP", wide(path).c_str()));
    unsigned seed = 1;
    int torn = 0;
    const int kills = 40;
    for (int k = 0; k < kills; ++k) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        // Wine's server now and then refuses a new process for a moment
        // under load (seen once in CI, after some thirty kills); that says
        // nothing about saving, so a few tries are allowed, and a refusal
        // that lasts is reported with its error.
        bool started = false;
        DWORD refused = 0;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                       nullptr, &startup, &child) != 0;
            if (!started) {
                refused = ::GetLastError();
                ::Sleep(200u << attempt);
            }
        }
        ASSERT_TRUE(started) << "the saving child could not be started (kill " << k << "): error " << refused;
        // Wait for the first save to begin, then a varying moment more.
        const std::string before = readBytes(path);
        int waited = 0;
        for (; waited < 10000 && readBytes(path) == before; waited += 5)
            ::Sleep(5);
        ASSERT_LT(waited, 10000) << "the saving child never saved";
        seed = seed * 1103515245u + 12345u;
        ::Sleep((seed >> 16) % 40);
        ::TerminateProcess(child.hProcess, 9);
        ::WaitForSingleObject(child.hProcess, INFINITE);
        ::CloseHandle(child.hThread);
        ::CloseHandle(child.hProcess);
        const std::string now = readBytes(path);
        if (now != std::string(first.begin(), first.end()) && now != std::string(second.begin(), second.end()))
            ++torn;
    }
    ::SetEnvironmentVariableW(L"VARLUSH_SAVE_LOOP", nullptr);
    const int left = static_cast<int>(dir.entries().size()) - 1;
    std::printf("%d kills: %d torn, %d temporary files left\n", kills, torn, left);
    EXPECT_EQ(torn, 0) << "of " << kills << " kills";
    // A kill in the instant between making the temporary file and marking
    // it, or between taking the mark away and the rename, leaves it for a
    // later save to clear (LeftoversOfKilledSavesAreCleared). Under Wine that
    // was 0 to 4 in 20 kills, 4 on a busy machine; unmarked for the whole
    // replacement, as around ReplaceFileW, they were 15 in 40. Forty kills
    // keep the two apart by more than chance.
    EXPECT_LE(left, kills / 4);
}
