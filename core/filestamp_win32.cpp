// File stamps on Windows: the volume's serial number and the file's index
// identify it, the last write and change times are kept in steps of 100 ns.
#include "filestamp.h"

#include "winfile.h"

namespace varlush {

FileStamp stampOf(const std::string &path)
{
    FileStamp stamp;
    std::wstring wide;
    try {
        wide = win32::widePath(path);
    } catch (const std::exception &) {
        return stamp;
    }
    if (wide.empty())
        return stamp;
    // No access asked for: only the file's information is read, and nobody
    // holding the map open (the game) keeps it from being looked at.
    win32::Handle file(::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info))
        return stamp;
    stamp.exists = true;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const std::uint64_t ticks =
        (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.modifiedSeconds = static_cast<std::int64_t>(ticks / 10000000u);
    stamp.modifiedNanoseconds = static_cast<std::int64_t>(ticks % 10000000u) * 100;
    // The change time is only in the basic information; a file system that
    // keeps none reports 0, which compares as any other value would.
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic)) {
        const auto change = static_cast<std::uint64_t>(basic.ChangeTime.QuadPart);
        stamp.knowsChange = true;
        stamp.changeSeconds = static_cast<std::int64_t>(change / 10000000u);
        stamp.changeNanoseconds = static_cast<std::int64_t>(change % 10000000u) * 100;
    }
    return stamp;
}

} // namespace varlush
