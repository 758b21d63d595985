// Whether the owner of a lock file still lives, judged by what dies with a
// process rather than by the process id written in the lock.
//
// The editor's recovery records are locked with QLockFile, which on Windows
// takes a lock for alive while a process of the same program name has the id
// written in it. Windows hands the ids of ended processes to new ones at
// once, so an editor started after a crash often gets the dead one's id and
// would never be offered its record. The owner keeps its lock file open,
// without letting anyone delete it, for as long as it lives, and Windows
// closes a process's handles however it ends: a lock file that can be
// deleted has no living owner.
#pragma once

#include <string>

namespace varlush {

// Removes the lock file at `path` (UTF-8) when no living process holds it
// open, and says whether it is gone now (also when it was gone already).
// False when an owner holds it, or it cannot be judged; then whoever asked
// keeps to what QLockFile says. On POSIX systems QLockFile's own judgement
// (the id, the program's name, and its flock) stands, and this is always
// false.
bool removeAbandonedLock(const std::string &path);

} // namespace varlush
