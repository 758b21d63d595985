// File stamps on POSIX systems, from stat(2): st_mtim and st_ctim.
#include "filestamp.h"

#include <sys/stat.h>

namespace varlush {

// stat follows symbolic links, so the stamp is that of the file the path leads to. A failed call,
// for whatever reason, gives back the stamp as it was constructed.
FileStamp stampOf(const std::string &path)
{
    FileStamp stamp;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(st.st_dev);
    stamp.file = static_cast<std::uint64_t>(st.st_ino);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
    // Apple's struct stat names these members differently; either branch stores the same seconds
    // and nanoseconds.
    stamp.modifiedSeconds = st.st_mtimespec.tv_sec;
    stamp.modifiedNanoseconds = st.st_mtimespec.tv_nsec;
    stamp.changeSeconds = st.st_ctimespec.tv_sec;
    stamp.changeNanoseconds = st.st_ctimespec.tv_nsec;
#else
    stamp.modifiedSeconds = st.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
    stamp.changeSeconds = st.st_ctim.tv_sec;
    stamp.changeNanoseconds = st.st_ctim.tv_nsec;
#endif
    stamp.knowsChange = true;
    return stamp;
}

} // namespace varlush
