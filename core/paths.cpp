/*
 * Splits a path at its last '/', leaving that slash out of both parts: "maps/a.mp" gives "maps"
 * and "a.mp".
 */
#include "paths.h"

namespace varlush {

std::string folderOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a.mp" the cut would leave an empty folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string baseOf(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace varlush
