#include "render_launch.h"

#include "errors.h"

#ifdef MPTOOL_RENDERER
#include <cerrno>
#include <unistd.h>
#endif

using namespace varlush;

namespace mptool {

#ifdef MPTOOL_RENDERER
// The drawing program is found where it was installed relative to this very
// executable (in the build tree it is built at the same place relative to
// mptool), never on the PATH: the mptool that runs is the one whose drawing
// program runs. /proc/self/exe names the executable itself, links resolved,
// however mptool was started.
[[noreturn]] void runRenderer(char **argv, std::string &about)
{
    about = "/proc/self/exe";
    std::string self(4096, '\0');
    const ssize_t n = ::readlink(about.c_str(), &self[0], self.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= self.size())
        throw InOutError::fromErrno(n < 0 ? errno : ENAMETOOLONG, about);
    self.resize(static_cast<std::size_t>(n));
    about = self.substr(0, self.find_last_of('/') + 1) + MPTOOL_RENDERER;
    ::execv(about.c_str(), argv);
    if (errno == ENOENT || errno == ENOTDIR)
        throw MapError("нет программы, которая рисует картинки (mptool установлен не полностью)");
    throw InOutError::fromErrno(errno, about);
}
#else
[[noreturn]] void runRenderer(char **, std::string &about)
{
    about.clear();
    throw MapError("mptool собран без Qt, картинки он не рисует");
}
#endif

} // namespace mptool
