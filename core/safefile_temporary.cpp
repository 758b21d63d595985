// The temporary file of a replacement (safefile_platform.h): what every
// system shares. What each system keeps of the file, and all it does with it,
// is in safefile_temporary_posix.cpp or safefile_temporary_win32.cpp.
#include "safefile_platform.h"

namespace varlush::saving {

Temporary::Temporary() : state_(made()) {}

Temporary::~Temporary()
{
    discard();
}

File &Temporary::file()
{
    return file_;
}

} // namespace varlush::saving
