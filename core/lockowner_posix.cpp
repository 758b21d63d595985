// On POSIX systems process ids come back only after the counter wraps, and
// QLockFile also holds a flock on its file: its judgement stands.
#include "lockowner.h"

namespace varlush {

bool removeAbandonedLock(const std::string &)
{
    return false;
}

} // namespace varlush
