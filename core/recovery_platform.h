// The system's side of setting a recovery file aside (recovery_posix.cpp,
// recovery_win32.cpp); the naming is in recovery.cpp. Private to the core.
#pragma once

#include <string>

namespace varlush {

enum class Renamed { Done, NameTaken, Failed };

// Gives the file, link or FIFO at `from` the name `to`, as the name it is
// (nothing followed or opened), never replacing what `to` names.
Renamed renameWithoutReplacing(const std::string &from, const std::string &to);

} // namespace varlush
