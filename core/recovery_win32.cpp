// Reading a recovery file, and setting one aside, on Windows. The folder it
// lies in is the user's own (their local application data), so only links
// and what is no file are looked for.
#include "recovery.h"

#include "recovery_platform.h"

#include "winfile.h"

namespace varlush {

RecoveryRecord readRecoveryFile(const std::string &path)
{
    std::wstring wide;
    try {
        wide = win32::widePath(path);
    } catch (const std::exception &) {
        throw RecoveryError(RecoveryError::Reason::Unreadable);
    }
    // The link itself is opened, to be refused; a pipe's name is no file.
    win32::Handle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid())
        throw RecoveryError(RecoveryError::Reason::Unreadable);
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
        throw RecoveryError(RecoveryError::Reason::NotAFile);
    const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > MaxRecoveryBytes)
        throw RecoveryError(RecoveryError::Reason::TooLarge);
    std::string text(MaxRecoveryBytes + 1, '\0');
    std::size_t total = 0;
    DWORD got = 0;
    while (total < text.size() &&
           ::ReadFile(file.get(), &text[total], static_cast<DWORD>(text.size() - total), &got, nullptr) && got > 0)
        total += got;
    text.resize(total);
    return parseRecovery(text);
}

Renamed renameWithoutReplacing(const std::string &from, const std::string &to)
{
    try {
        // Without MOVEFILE_REPLACE_EXISTING nothing there is replaced; a link
        // is moved as itself.
        if (::MoveFileExW(win32::widePath(from).c_str(), win32::widePath(to).c_str(), 0))
            return Renamed::Done;
    } catch (const std::exception &) {
        return Renamed::Failed;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Renamed::NameTaken : Renamed::Failed;
}

} // namespace varlush
