// Splitting a path into its folder and its last name, as the system reads it.
#pragma once

#include <string>

namespace varlush {

// The folder a path names its file in: "." for a bare name, "/" for a name
// in the root.
std::string folderOf(const std::string &path);

// The last name of a path (empty when the path ends with a slash).
std::string baseOf(const std::string &path);

} // namespace varlush
